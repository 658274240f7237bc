#include "ts/CB25Host.h"

#include "platform/ExecutablePath.h"

#include <filesystem>

// The decoder object is made by the library, from its own class: our
// declaration matches its table of operations, not its type information, so
// the sanitizer's dynamic type check does not apply to calls on it.
#define FOREIGN_OBJECT_CALL __attribute__((no_sanitize("vptr")))

namespace torvex {

int CB25Host::FailLoad(std::string why)
{
    loadError_ = std::move(why);
    Unload();
    return 0;
}

int CB25Host::Load(const std::string& path)
{
    Unload();
    loadError_.clear();
    if (path.empty() || path.front() != '/')
        return FailLoad("not an absolute path: '" + path + "'");
    std::string why;
    if (!library_.Open(path, why))
        return FailLoad(why);
    auto create = reinterpret_cast<CreateB25DecoderFn>(library_.Symbol("CreateB25Decoder"));
    if (!create)
        return FailLoad(path + " does not export CreateB25Decoder");
    decoder_ = create();
    // A library without a decoder is of no use: it does not stay loaded.
    if (!decoder_)
        return FailLoad("CreateB25Decoder of " + path + " returned no decoder");
    return 1;
}

FOREIGN_OBJECT_CALL void CB25Host::Unload()
{
    if (decoder_) {
        decoder_->Release();
        decoder_ = nullptr;
    }
    library_.Close();
}

FOREIGN_OBJECT_CALL int CB25Host::Initialize()
{
    return IsLoaded() ? decoder_->Initialize(4) : 0;
}

FOREIGN_OBJECT_CALL int CB25Host::Decode(const uint8_t* in, uint32_t inLength, uint8_t** out, uint32_t* outLength)
{
    return IsLoaded() ? decoder_->Decode(in, inLength, out, outLength) : 0;
}

FOREIGN_OBJECT_CALL int CB25Host::Flush(uint8_t** out, uint32_t* outLength)
{
    return IsLoaded() ? decoder_->Flush(out, outLength) : 0;
}

FOREIGN_OBJECT_CALL int CB25Host::Reset()
{
    return IsLoaded() ? decoder_->Reset() : 0;
}

std::string DefaultB25Path()
{
    const std::string folder = ExecutableFolder();
    return folder.empty() ? std::string() : (std::filesystem::path(folder) / "B25Decoder.so").string();
}

}  // namespace torvex
