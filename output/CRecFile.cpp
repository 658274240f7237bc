#include "output/CRecFile.h"

#include "platform/FileLinks.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace torvex {

namespace {

constexpr uint64_t kMinQueue = 0x100000;

uint32_t QueueCapacity(uint32_t blockSize)
{
    const uint64_t wanted = std::max<uint64_t>(2ull * blockSize, kMinQueue);
    return static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
}

}  // namespace

bool QueryFreeSpace(const std::string& folder, uint64_t& freeBytes)
{
    std::error_code ec;
    const std::filesystem::space_info info = std::filesystem::space(folder, ec);
    if (ec || info.available == static_cast<std::uintmax_t>(-1))
        return false;
    freeBytes = info.available;
    return true;
}

size_t WriteToStdioFile(std::FILE* file, const uint8_t* data, size_t length)
{
    return std::fwrite(data, 1, length, file);
}

CRecFile::CRecFile(uint32_t blockSize)
    : queue_(QueueCapacity(blockSize)),
      blockSize_(blockSize),
      freeSpace_(&QueryFreeSpace),
      writer_(&WriteToStdioFile)
{
}

CRecFile::~CRecFile()
{
    Close();
    queue_.Clear();
}

int CRecFile::Open(const char* path)
{
    Close();
    if (!path || !*path)
        return 0;
    // Paths are taken whole: cutting one to a fixed length would name a
    // different file than the caller asked for.
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    Adopt(f, path);
    return 1;
}

void CRecFile::OpenStream(std::FILE* stream, const char* name)
{
    Close();
    Adopt(stream, name);
}

void CRecFile::Adopt(std::FILE* file, const char* name)
{
    // Our own queue already makes the writes large; a second buffer in stdio
    // would only copy again and hold bytes back from the file.
    std::setvbuf(file, nullptr, _IONBF, 0);
    file_ = file;
    path_ = name;
    directory_ = std::filesystem::path(path_).parent_path().string();
    startTick_ = GetTickCount();
    writeError_ = 0;
}

bool CRecFile::WriteToFile(const uint8_t* data, uint32_t length, uint32_t* written)
{
    size_t done = 0;
    while (done < length) {
        errno = 0;
        done += writer_(file_, data + done, length - done);
        if (done == length)
            break;
        const int error = errno;
        std::clearerr(file_);
        if (error != EINTR) {
            if (!writeError_)
                writeError_ = error ? error : EIO;
            break;
        }
    }
    writtenBytes_ += done;
    if (written)
        *written = static_cast<uint32_t>(done);
    return done == length;
}

bool CRecFile::WriteBlock(uint32_t* written)
{
    if (!block_)
        block_.reset(new uint8_t[blockSize_]);
    const uint32_t n = queue_.GetData(block_.get(), blockSize_, 1);
    return WriteToFile(block_.get(), n, written);
}

int CRecFile::Write(const uint8_t* data, uint32_t length, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!file_)
        return 0;
    if (blockSize_ == 0)
        return WriteToFile(data, length, written) ? 1 : 0;

    // A piece the queue cannot take fails the call, but the accepted part
    // stays queued and full blocks still leave, so the queue cannot jam.
    bool ok = queue_.PutData(data, length) == length;
    // Normally one block leaves per call. When callers hand over more than a
    // block at a time, every full block goes, or the queue would fill up and
    // drop bytes.
    uint32_t total = 0;
    while (queue_.GetDataSize() > blockSize_) {
        uint32_t n = 0;
        if (!WriteBlock(&n))
            ok = false;  // that block is lost; recording goes on with the next
        total += n;
    }
    if (written)
        *written = total;
    return ok ? 1 : 0;
}

void CRecFile::Close()
{
    if (!file_)
        return;
    if (blockSize_ != 0) {
        while (queue_.GetDataSize() > 0)
            WriteBlock(nullptr);
    }
    std::fclose(file_);
    file_ = nullptr;
    directory_.clear();
    path_.clear();
}

bool CRecFile::IsOnDisk() const
{
    return HasNameOnDisk(file_);
}

uint32_t CRecFile::GetRecTime() const
{
    return file_ ? GetTickCount() - startTick_ : 0;
}

bool CRecFile::IsLowOnSpace(uint64_t threshold) const
{
    if (!file_ || !freeSpace_)
        return false;
    const std::string folder = directory_.empty() ? std::string(".") : directory_;
    uint64_t freeBytes = 0;
    return freeSpace_(folder, freeBytes) && freeBytes <= threshold;
}

uint64_t CRecFile::GetFreeSpace() const
{
    if (!file_ || !freeSpace_)
        return 0;
    // A file named without a folder lies in the current one.
    const std::string folder = directory_.empty() ? std::string(".") : directory_;
    uint64_t freeBytes = 0;
    return freeSpace_(folder, freeBytes) ? freeBytes : 0;
}

}  // namespace torvex
