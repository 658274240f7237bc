/*
 * Keeps the resources of completed carousel modules in memory and writes them out as files on
 * request. Both ProcessModule overloads let the module's type text decide between one resource and
 * a multipart split, and either way the result reaches modules_ through Entry, filed by module key
 * and then by location. Save later walks the keys of one component, derives a path below the
 * folder from each resource's broadcast location and writes the content. The path helpers stand
 * between broadcast text and the file system, so file names have to pass through them.
 */
#include "datacast/CarouselResources.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace torvex {

namespace {

// Tag 0x40 and module 1 give "40/0001", or "40/0001/a.bml" with the location "a.bml". The location
// goes in as broadcast; it is cleaned later, when ResourceFilePath builds the file path.
std::string RelativePath(uint8_t componentTag, uint16_t moduleId, const std::string& location)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02X/%04X", componentTag, moduleId);
    return location.empty() ? std::string(prefix) : std::string(prefix) + "/" + location;
}

// One path component of broadcast text, or empty when it must not be used.
std::string SafeComponent(std::string_view part)
{
    // Dropping ".." instead of resolving it means a path can't climb above the folder it is
    // appended to.
    if (part.empty() || part == "." || part == "..")
        return {};
    std::string out(part);
    for (char& c : out)
        if (c == ':')
            c = '_';
    return out;
}

// The path below the save folder, or empty when the location leaves nothing.
std::string SafeRelativePath(const std::string& relative)
{
    std::string out;
    size_t at = 0;
    // The bound is inclusive so that the text after the last separator is handled too; end is then
    // the size, and at moves one past it and ends the loop. "40/0001/../a:b\c.png" comes out as
    // "40/0001/a_b/c.png".
    while (at <= relative.size()) {
        const size_t end = std::min(relative.find_first_of("/\\", at), relative.size());
        const std::string part = SafeComponent(std::string_view(relative).substr(at, end - at));
        if (!part.empty())
            out += out.empty() ? part : "/" + part;
        at = end + 1;
    }
    return out;
}

// Empty on success, else why the folder (and its parents) cannot be made.
std::string MakeFolder(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // A path that exists but is no folder need not raise an error above, so it is checked here and
    // given a reason of its own.
    if (!ec && !std::filesystem::is_directory(path, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    return ec ? ec.message() : std::string();
}

// Empty on success, else the system's reason; a short write or a failing
// close (a full disk shows there) is a failure too. A file that could not be
// written whole goes again: a cut-off resource under its real name would
// pass for a saved one.
std::string WriteFile(const std::string& path, const std::vector<uint8_t>& content)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    // Empty content skips fwrite and still leaves an empty file, which counts as written.
    const bool written = content.empty() || std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Saved at once because fclose may overwrite errno before the reason is built.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return {};
    // The text is copied before the remove, which can change errno as well. A failed write takes
    // precedence over a failed close.
    const std::string reason = std::strerror(written ? errno : writeError);
    std::remove(path.c_str());
    return reason;
}

}  // namespace

const char* ResourceExtension(const std::string& contentType)
{
    static const struct {
        const char* text;
        const char* extension;
    } rules[] = {
        {"X-arib-bml", ".bml"},
        {"X-arib-btable", ".bta"},
        {"X-arib-png", ".png"},
        {"jpeg", ".jpg"},
    };
    // The match is a case-sensitive search anywhere in the text, so "image/jpeg" gives ".jpg".
    for (const auto& rule : rules)
        if (contentType.find(rule.text) != std::string::npos)
            return rule.extension;
    return "";
}

std::string ResourceFilePath(const Resource& resource)
{
    // Without a location the file takes the module's name: "40/0001" with an X-arib-bml type
    // becomes "40/0001.bml". With a location, the broadcast name is kept and no extension is
    // added.
    if (resource.contentLocation.empty())
        return SafeRelativePath(resource.relativePath) + ResourceExtension(resource.contentType);
    // A location that names nothing below the module's folder ("..", "/")
    // would otherwise write the module folder's own name as a file.
    if (SafeRelativePath(resource.contentLocation).empty())
        return {};
    return SafeRelativePath(resource.relativePath);
}

namespace {

// A module whose type text names something other than multipart/mixed is one
// resource of that type.
bool IsSingleResource(const std::string& type)
{
    // An empty type text counts as multipart, leaving the parser to decide from the data's first
    // line.
    return !type.empty() && type.find("multipart/mixed") == std::string::npos;
}

// The location stays empty, so a single resource is filed under the empty key and later named
// after its module.
PartHeader SingleHeader(const std::string& type, size_t size)
{
    PartHeader header;
    header.contentType = type.substr(0, kPartFieldMax);
    header.contentLength = static_cast<int32_t>(size);
    return header;
}

// The list of a module's resources describes the others; it is no file.
bool IsResourceList(const PartHeader& header)
{
    return header.contentType.find("application/X-arib-resourceList") != std::string::npos;
}

}  // namespace

void CarouselResources::ProcessModule(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId,
                                      uint8_t moduleVersion, const std::string& type, const uint8_t* data,
                                      uint32_t size)
{
    if (IsSingleResource(type)) {
        Store(serviceId, componentTag, moduleId, SingleHeader(type, size), moduleVersion, data, size);
        return;
    }
    ProcessParts(serviceId, componentTag, moduleId, moduleVersion, data, size);
}

// Only the single-resource case can take the buffer over; parts are slices of it and are still
// copied by Store.
void CarouselResources::ProcessModule(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId,
                                      uint8_t moduleVersion, const std::string& type, std::vector<uint8_t>&& data)
{
    if (!IsSingleResource(type)) {
        ProcessParts(serviceId, componentTag, moduleId, moduleVersion, data.data(),
                     static_cast<uint32_t>(data.size()));
        return;
    }
    const PartHeader header = SingleHeader(type, data.size());
    // Checked before Entry, which would otherwise create an empty entry for the list.
    if (IsResourceList(header))
        return;
    Resource& resource = Entry(serviceId, componentTag, moduleId, header, moduleVersion);
    resource.contentLength = static_cast<int32_t>(data.size());
    resource.content = std::move(data);
    resource.hasContent = true;
}

void CarouselResources::ProcessParts(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId,
                                     uint8_t moduleVersion, const uint8_t* data, uint32_t size)
{
    // The sink runs during the parse, so content pointers into data stay valid for each Store
    // call. Parts of one module that share a location, or have none, share one entry, and the last
    // one's content stays.
    ParseMultipart(data, size, [&](const PartHeader& header, const uint8_t* content, uint32_t length) {
        Store(serviceId, componentTag, moduleId, header, moduleVersion, content, length);
    });
}

// Finds or creates the resource for this module and location. The reference stays valid until the
// entry is erased, since map nodes don't move.
Resource& CarouselResources::Entry(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId,
                                   const PartHeader& header, uint8_t moduleVersion)
{
    ModuleEntry& entry = modules_[ModuleKey(serviceId, componentTag, moduleId)];
    auto [it, inserted] = entry.try_emplace(header.contentLocation);
    Resource& resource = it->second;
    if (inserted) {
        // A later version of the module keeps the header stored first.
        resource.moduleVersion = moduleVersion;
        resource.contentType = header.contentType;
        resource.contentEncoding = header.contentEncoding;
        resource.contentLocation = header.contentLocation;
        resource.relativePath = RelativePath(componentTag, moduleId, header.contentLocation);
    }
    return resource;
}

void CarouselResources::Store(uint16_t serviceId, uint8_t componentTag, uint16_t moduleId,
                              const PartHeader& header, uint8_t moduleVersion, const uint8_t* content,
                              uint32_t length)
{
    if (IsResourceList(header))
        return;
    Resource& resource = Entry(serviceId, componentTag, moduleId, header, moduleVersion);
    resource.contentLength = static_cast<int32_t>(length);
    // The old content is released before the new is allocated, so that a replacement need not hold
    // both at once.
    resource.content.clear();
    resource.content.shrink_to_fit();
    try {
        resource.content.assign(content, content + length);
        resource.hasContent = true;
    } catch (const std::bad_alloc&) {
        // The entry remains with its header but without content, and Save passes over it.
        resource.hasContent = false;
    }
}

// Counts content bytes alone, not header texts or map overhead, and walks every stored resource on
// each call.
size_t CarouselResources::HeldBytes() const
{
    size_t total = 0;
    for (const auto& [key, entry] : modules_)
        for (const auto& [location, resource] : entry)
            total += resource.content.size();
    return total;
}

// The key must come from ModuleKey. Dropping a module also forgets its stored headers, so the next
// version starts with fresh ones.
bool CarouselResources::DropModule(uint64_t key)
{
    return modules_.erase(key) != 0;
}

void CarouselResources::Save(const std::string& folder, uint16_t serviceId, uint8_t componentTag,
                             std::vector<SavedFile>* written, std::vector<SaveFailure>* failed) const
{
    const auto fail = [failed](const std::string& path, std::string reason) {
        if (failed)
            failed->push_back({path, std::move(reason)});
    };
    // The module id fills the low 16 bits of the key, so one component's modules are neighbours in
    // the map. Service 0x0400 with tag 0x40 covers 0x0400400000 to 0x040040FFFF.
    const auto first = modules_.lower_bound(ModuleKey(serviceId, componentTag, 0));
    const auto last = modules_.upper_bound(ModuleKey(serviceId, componentTag, 0xFFFF));
    for (auto module = first; module != last; ++module) {
        for (const auto& [location, resource] : module->second) {
            if (!resource.hasContent)
                continue;
            const std::string relative = ResourceFilePath(resource);
            // A location without a usable name is passed over silently and is not reported as a
            // failure.
            if (relative.empty())
                continue;
            const std::string path = folder.empty() ? relative : folder + "/" + relative;
            const size_t slash = path.find_last_of('/');
            if (slash != std::string::npos && slash > 0) {
                const std::string parent = path.substr(0, slash);
                // Locations may contain subfolders, so the parent is made for each file. A failure
                // skips just this resource; a folder that can't be made is reported again for the
                // next resource in it.
                if (std::string reason = MakeFolder(parent); !reason.empty()) {
                    fail(parent, std::move(reason));
                    continue;
                }
            }
            if (std::string reason = WriteFile(path, resource.content); !reason.empty()) {
                fail(path, std::move(reason));
                continue;
            }
            if (written)
                written->push_back({path, resource.content.size(), resource.contentType});
        }
    }
}

}  // namespace torvex
