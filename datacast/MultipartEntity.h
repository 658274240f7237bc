#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Line reader over module bytes: a line ends at CR LF, a lone CR, a lone LF
// or a NUL, and a line longer than kMultipartLineMax is cut there, its rest
// read as the next line.
class MultipartLines {
public:
    MultipartLines(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // false at the end of the data.
    bool Next(std::string_view& line);
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Here() const { return data_ + pos_; }
    void Advance(size_t n) { pos_ += n < Remaining() ? n : Remaining(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Splits a header line into name and value: the name runs to the first ':'
// or blank, the value starts after the run of ':' and blanks that follows.
// A name of kMultipartLineMax characters or more counts as none.
void SplitHeaderLine(std::string_view line, std::string_view& name, std::string_view& value);

// The boundary named in a Content-Type value, or empty when there is no
// usable one (absent, empty or longer than kBoundaryMax).
std::string FindBoundary(std::string_view contentType);

using PartSink = std::function<void(const PartHeader& header, const uint8_t* content, uint32_t length)>;

// Parses a "multipart/mixed" entity and calls sink for every part, in order.
// Content bytes always lie inside data. A module whose first line is not a
// multipart Content-Type, or which has no usable boundary, yields nothing.
void ParseMultipart(const uint8_t* data, size_t size, const PartSink& sink);
