#pragma once
#include <cstdint>
#include <string>

// The decoder object a B25 descrambler library hands out: five virtual
// operations in this slot order.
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

// Hosts an external descrambler library loaded by absolute path.
class CB25Host {
public:
    CB25Host() = default;
    CB25Host(const CB25Host&) = delete;
    CB25Host& operator=(const CB25Host&) = delete;

    // Loads the library and creates its decoder; 1 on success. The path must
    // be absolute: a bare name would be searched for where it does not belong.
    int Load(const std::string& path);
    void Unload();
    int Initialize();
    int Decode(const uint8_t* in, uint32_t inLength, uint8_t** out, uint32_t* outLength);
    int Flush(uint8_t** out, uint32_t* outLength);
    int Reset();

    bool IsLoaded() const { return library_ != nullptr && decoder_ != nullptr; }

private:
    void* library_ = nullptr;
    IB25Decoder* decoder_ = nullptr;
};
