#include "ts/CB25Host.h"

#include <dlfcn.h>

int CB25Host::Load(const std::string& path)
{
    Unload();
    if (path.empty() || path.front() != '/')
        return 0;
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        return 0;
    auto create = reinterpret_cast<CreateB25DecoderFn>(dlsym(library_, "CreateB25Decoder"));
    if (!create)
        return 0;
    decoder_ = create();
    return decoder_ ? 1 : 0;
}

void CB25Host::Unload()
{
    if (decoder_) {
        decoder_->Release();
        decoder_ = nullptr;
    }
    if (library_) {
        dlclose(library_);
        library_ = nullptr;
    }
}

int CB25Host::Initialize()
{
    return IsLoaded() ? decoder_->Initialize(4) : 0;
}

int CB25Host::Decode(const uint8_t* in, uint32_t inLength, uint8_t** out, uint32_t* outLength)
{
    return IsLoaded() ? decoder_->Decode(in, inLength, out, outLength) : 0;
}

int CB25Host::Flush(uint8_t** out, uint32_t* outLength)
{
    return IsLoaded() ? decoder_->Flush(out, outLength) : 0;
}

int CB25Host::Reset()
{
    return IsLoaded() ? decoder_->Reset() : 0;
}
