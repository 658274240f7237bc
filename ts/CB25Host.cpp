#include "ts/CB25Host.h"

#include <dlfcn.h>

#include <filesystem>

// The decoder object is made by the library, from its own class: our
// declaration matches its table of operations, not its type information, so
// the sanitizer's dynamic type check does not apply to calls on it.
#define FOREIGN_OBJECT_CALL __attribute__((no_sanitize("vptr")))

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
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = dlerror();
        return FailLoad(why ? why : "cannot load " + path);
    }
    auto create = reinterpret_cast<CreateB25DecoderFn>(dlsym(library_, "CreateB25Decoder"));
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
    if (library_) {
        dlclose(library_);
        library_ = nullptr;
    }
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
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return {};
    return (exe.parent_path() / "B25Decoder.so").string();
}
