/*
 * Tells from an open file's link count whether any name remains.
 */
#include "platform/FileLinks.h"

#include <sys/stat.h>

namespace torvex {

bool HasNameOnDisk(std::FILE* file)
{
    struct stat st{};
    return file && ::fstat(::fileno(file), &st) == 0 && st.st_nlink > 0;
}

}  // namespace torvex
