#pragma once
#include "datacast/MultipartEntity.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torvex {

// Module key: service id << 24 | component tag << 16 | module id.
inline uint64_t ModuleKey(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId)
{
    return uint64_t{serviceId} << 24 | uint64_t{componentTag} << 16 | moduleId;
}

struct Resource {
    uint8_t moduleVersion = 0;
    int32_t contentLength = 0;
    std::string contentType;
    std::string contentEncoding;  // kept as broadcast; nothing applies it
    std::string contentLocation;  // empty when the part named none
    std::string relativePath;     // "TT/MMMM" or "TT/MMMM/location"
    bool hasContent = false;      // false after an allocation failure
    std::vector<uint8_t> content;
};

// One file written by a save.
struct SavedFile {
    std::string path;
    uint64_t bytes;
    std::string type;
};

// One file or folder a save could not write, with the system's reason.
struct SaveFailure {
    std::string path;
    std::string reason;
};

// The resources of completed carousel modules, by module key and location.
// Not locked itself: its owner, the carousel, holds its lock around every call.
class CarouselResources {
public:
    // Splits a completed (inflated) module into resources and stores them: a
    // module whose type text names something other than multipart/mixed is
    // one resource; otherwise the data is parsed as a multipart entity.
    void ProcessModule(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId, uint8_t moduleVersion,
                       const std::string& type, const uint8_t* data, uint32_t size);
    // The same for a module that was inflated into data: a single resource
    // takes the buffer over instead of copying it.
    void ProcessModule(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId, uint8_t moduleVersion,
                       const std::string& type, std::vector<uint8_t>&& data);
    // Forgets the module's resources; true when it had any entry.
    bool DropModule(uint64_t key);
    void Clear() { modules_.clear(); }
    // Content bytes held by every resource.
    size_t HeldBytes() const;
    // Writes the resources of one service's component under folder, every
    // file inside it whatever the broadcast named; written gets each file,
    // failed each file or folder that could not be written.
    void Save(const std::string& folder, uint16_t serviceId, uint8_t componentTag, std::vector<SavedFile>* written,
              std::vector<SaveFailure>* failed = nullptr) const;

    using ModuleEntry = std::map<std::string, Resource>;
    const std::map<uint64_t, ModuleEntry>& Modules() const { return modules_; }

private:
    Resource& Entry(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId, const PartHeader& header,
                    uint8_t moduleVersion);
    void Store(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId, const PartHeader& header,
               uint8_t moduleVersion, const uint8_t* content, uint32_t length);
    void ProcessParts(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId, uint8_t moduleVersion,
                      const uint8_t* data, uint32_t size);

    std::map<uint64_t, ModuleEntry> modules_;
};

// Where a resource is written below the save folder: its relative path with
// '/' and '\' as separators, components that are empty, "." or ".." dropped
// and ':' replaced, plus the extension of its content type when it has no
// location. Empty when nothing usable is left.
std::string ResourceFilePath(const Resource& resource);
// ".bml", ".bta", ".png", ".jpg" by the first rule whose text the content
// type contains; empty when none applies.
const char* ResourceExtension(const std::string& contentType);

}  // namespace torvex
