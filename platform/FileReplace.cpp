#include "platform/FileReplace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvex {

namespace {

// The name whose file the bytes end up in: a link is followed, so that
// replacing the file does not replace the link with a plain file.
std::string TargetOf(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the temporary file whole and durably; false when any step fails.
bool WriteTemporary(const std::string& temp, const std::string& target, const std::string& bytes)
{
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    struct stat old{};
    if (ok && ::stat(target.c_str(), &old) == 0)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& bytes, std::string* error)
{
    if (path.empty()) {
        if (error)
            *error = "no file name";
        return false;
    }
    const std::string target = TargetOf(path);
    const std::string temp = target + ".tmp";
    errno = 0;
    if (WriteTemporary(temp, target, bytes) && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    // A short write without an error number is a full disk.
    if (error)
        *error = std::strerror(errno ? errno : ENOSPC);
    // Only a plain file of ours is removed: something else under that name
    // (a folder, say) was not made here.
    struct stat st{};
    if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(temp.c_str());
    return false;
}

}  // namespace torvex
