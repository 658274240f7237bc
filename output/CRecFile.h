#pragma once
#include "base/CBuffer.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace torvex {

// The manual recorder and the schedule stop a recording once its volume has no
// more than this free, rather than filling the disk.
inline constexpr uint64_t kLowDiskStopBytes = 209715200;

// The file writes of a real file (fwrite).
size_t WriteToStdioFile(std::FILE* file, const uint8_t* data, size_t length);

// Writes transport-stream bytes to a .ts file in large blocks. The bytes are
// gathered in a queue and leave it block by block, so the disk sees 1 MiB
// writes instead of one write per packet. No lock of its own: the owner keeps
// Write apart from Close and destruction.
class CRecFile {
public:
    // Answers the free bytes available to this user on the volume holding a
    // folder; false when the question cannot be answered.
    using FreeSpaceQuery = std::function<bool(const std::string& folder, uint64_t& freeBytes)>;
    // Puts bytes into the open file and answers how many it took, as fwrite
    // does: fewer than length means the file system refused the rest, and
    // errno EINTR asks for the rest to be tried again.
    using FileWriter = std::function<size_t(std::FILE* file, const uint8_t* data, size_t length)>;

    // blockSize 0 sends every Write straight to the file.
    explicit CRecFile(uint32_t blockSize);
    ~CRecFile();
    CRecFile(const CRecFile&) = delete;
    CRecFile& operator=(const CRecFile&) = delete;

    // Creates (or truncates) the file; closes any file opened before. 1 on success.
    int Open(const char* path);
    int Open(const std::string& path) { return Open(path.c_str()); }
    // Records into a stream that is already open (standard output in a pipe);
    // name stands for it in messages. Close closes the stream too.
    void OpenStream(std::FILE* stream, const char* name);
    // Non-zero on success; written, when given, receives the bytes that went
    // to the file during this call (0 while they only wait in the queue).
    int Write(const uint8_t* data, uint32_t length, uint32_t* written = nullptr);
    // Writes what is still queued and closes the file.
    void Close();

    int IsOpen() const { return file_ != nullptr; }
    // True while the open file still has a name on disk. Once it has been
    // removed, with its folder or alone, whatever it holds is lost on Close.
    bool IsOnDisk() const;
    // Milliseconds since Open, 0 when closed.
    uint32_t GetRecTime() const;
    // Free bytes on the recording's volume; 0 when closed or when unknown.
    uint64_t GetFreeSpace() const;
    uint64_t GetWrittenSize() const { return writtenBytes_; }
    // errno of the first write that did not reach the file (ENOSPC for a full
    // disk); 0 while every write went through. Kept after Close.
    int GetWriteError() const { return writeError_; }
    // True only when the volume answered and has no more than threshold free:
    // a volume that cannot be asked is not taken as full.
    bool IsLowOnSpace(uint64_t threshold) const;

    // Replaces the file system query (tests use it to play a nearly full disk).
    void SetFreeSpaceQuery(FreeSpaceQuery query) { freeSpace_ = std::move(query); }
    // Replaces the file writes (tests use it to play a disk that fills up).
    // An empty writer puts the real one back.
    void SetFileWriter(FileWriter writer) { writer_ = writer ? std::move(writer) : FileWriter(&WriteToStdioFile); }

    const std::string& GetPath() const { return path_; }

private:
    void Adopt(std::FILE* file, const char* name);
    // Writes all bytes or fails; what did reach the file is counted either way.
    bool WriteToFile(const uint8_t* data, uint32_t length, uint32_t* written);
    // Takes one block off the queue and writes it.
    bool WriteBlock(uint32_t* written);

    CBuffer queue_;
    std::string directory_;
    std::string path_;
    std::FILE* file_ = nullptr;
    const uint32_t blockSize_;
    uint32_t startTick_ = 0;
    uint64_t writtenBytes_ = 0;
    int writeError_ = 0;
    std::unique_ptr<uint8_t[]> block_;  // the one temporary buffer for block writes
    FreeSpaceQuery freeSpace_;
    FileWriter writer_;
};

// The free-space question asked of the real file system (statvfs, the space
// available to the calling user).
bool QueryFreeSpace(const std::string& folder, uint64_t& freeBytes);

}  // namespace torvex
