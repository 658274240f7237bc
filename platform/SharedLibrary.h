#pragma once
#include <string>

namespace torvex {

// A shared library loaded by absolute path (dlopen with RTLD_NOW, local
// symbols), unloaded when the object goes or Close is called.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { Close(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads path; false, with the loader's reason in error, when it cannot.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // The exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace torvex
