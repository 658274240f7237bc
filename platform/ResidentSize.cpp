/*
 * Multiplies the second field of /proc/self/statm, the resident pages, by the page size: 2560
 * pages of 4096 bytes give 10485760.
 */
#include "platform/ResidentSize.h"

#include <unistd.h>

#include <cstdio>

namespace torvex {

uint64_t ResidentBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    return read == 2 && page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

}  // namespace torvex
