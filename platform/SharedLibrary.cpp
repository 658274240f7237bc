/*
 * Holds one dlopen handle; Open unloads the library held before, so pointers got from Symbol must
 * not be used after Close or another Open.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace torvex {

bool SharedLibrary::Open(const std::string& path, std::string& error)
{
    Close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror may return null, hence the fallback text.
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
        return false;
    }
    return true;
}

void SharedLibrary::Close()
{
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace torvex
