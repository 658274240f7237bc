#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torvex {

// Header fields of one part, each text at most kPartFieldMax bytes.
struct PartHeader {
    std::string contentType;
    std::string contentEncoding;
    std::string contentLocation;
    int32_t contentLength = 0;  // never negative
};

constexpr size_t kPartFieldMax = 79;
constexpr size_t kMultipartLineMax = 1023;
constexpr size_t kBoundaryMax = 76;

// The boundary named in a Content-Type value, or empty when there is no
// usable one (absent, empty or longer than kBoundaryMax).
std::string FindBoundary(std::string_view contentType);

using PartSink = std::function<void(const PartHeader& header, const uint8_t* content, uint32_t length)>;

// Parses a "multipart/mixed" entity and calls sink for every part, in order.
// Content bytes always lie inside data. A module whose first line is not a
// multipart Content-Type, or which has no usable boundary, yields nothing.
void ParseMultipart(const uint8_t* data, size_t size, const PartSink& sink);

}  // namespace torvex
