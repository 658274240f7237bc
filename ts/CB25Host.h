#pragma once
#include "platform/SharedLibrary.h"

#include <cstdint>
#include <string>

namespace torvex {

// The decoder object a B25 descrambler library hands out: five virtual
// operations in this slot order. No virtual destructor: it would take table
// slots of its own; the object destroys itself in Release.
class IB25Decoder {
public:
    virtual int32_t Initialize(uint32_t round) = 0;
    virtual void Release() = 0;
    virtual int32_t Decode(const uint8_t* in, uint32_t inLength, uint8_t** out, uint32_t* outLength) = 0;
    virtual int32_t Flush(uint8_t** out, uint32_t* outLength) = 0;
    virtual int32_t Reset() = 0;

protected:
    ~IB25Decoder() = default;
};

extern "C" {
using CreateB25DecoderFn = IB25Decoder* (*)();
}

// Hosts an external descrambler library loaded by absolute path. Every
// forwarding operation returns 0 without calling anything while no decoder
// is loaded.
class CB25Host {
public:
    CB25Host() = default;
    ~CB25Host() { Unload(); }
    CB25Host(const CB25Host&) = delete;
    CB25Host& operator=(const CB25Host&) = delete;

    // Loads the library and creates its decoder; 1 on success. The path must
    // be absolute: a bare name would be searched for where it does not belong.
    // On failure nothing stays loaded and GetLoadError says why.
    int Load(const std::string& path);
    // Releases the decoder and unloads the library.
    void Unload();
    int Initialize();
    int Decode(const uint8_t* in, uint32_t inLength, uint8_t** out, uint32_t* outLength);
    int Flush(uint8_t** out, uint32_t* outLength);
    int Reset();

    bool IsLoaded() const { return library_.IsOpen() && decoder_ != nullptr; }
    const std::string& GetLoadError() const { return loadError_; }

private:
    int FailLoad(std::string why);

    SharedLibrary library_;
    IB25Decoder* decoder_ = nullptr;
    std::string loadError_;
};

// Where the descrambler is looked for when no path is given: B25Decoder.so
// beside the running executable. Empty when the executable cannot be found.
std::string DefaultB25Path();

}  // namespace torvex
