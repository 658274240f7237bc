// Parses arbitrary bytes as a completed carousel module, as a multipart
// entity and as a single resource, and checks that every file path it would
// save to stays below the save folder.
#include "datacast/CarouselResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace torvex;

static void CheckInside(const std::string& path)
{
    if (path.empty())
        return;
    if (path.front() == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos)
        std::abort();
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part = std::string_view(path).substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            std::abort();
        at = end + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CarouselResources resources;
    const uint32_t n = static_cast<uint32_t>(size);
    resources.ProcessModule(1024, 0x40, 1, 0, "", data, n);
    resources.ProcessModule(1024, 0x40, 2, 0, "application/X-arib-bml", data, n);
    for (const auto& [key, entry] : resources.Modules())
        for (const auto& [location, resource] : entry) {
            if (resource.content.size() != static_cast<size_t>(resource.contentLength))
                std::abort();
            CheckInside(ResourceFilePath(resource));
        }
    return 0;
}
