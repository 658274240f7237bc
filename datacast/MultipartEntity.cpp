#include "datacast/MultipartEntity.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace torvex {

namespace {

// Line reader over module bytes: a line ends at CR LF, a lone CR, a lone LF
// or a NUL, and a line longer than kMultipartLineMax is cut there, its rest
// read as the next line.
class MultipartLines {
public:
    MultipartLines(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // false at the end of the data.
    bool Next(std::string_view& line);
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Here() const { return data_ + pos_; }
    void Advance(size_t n) { pos_ += n < Remaining() ? n : Remaining(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool MultipartLines::Next(std::string_view& line)
{
    if (pos_ >= size_)
        return false;
    const size_t window = std::min(size_ - pos_, kMultipartLineMax + 1);
    const char* start = reinterpret_cast<const char*>(data_ + pos_);
    size_t n = 0;
    while (n < window && start[n] != '\r' && start[n] != '\n' && start[n] != '\0')
        ++n;
    if (n == window) {
        // No terminator: the end of the data, or a line cut at its limit.
        n = std::min(n, kMultipartLineMax);
        line = std::string_view(start, n);
        pos_ += n;
        return true;
    }
    line = std::string_view(start, n);
    pos_ += n + 1;
    if (start[n] == '\r' && pos_ < size_ && data_[pos_] == '\n')
        ++pos_;
    return true;
}

// The name runs to the first ':' or blank, the value starts after the run of
// ':' and blanks that follows. A name of kMultipartLineMax characters or more
// counts as none.
void SplitHeaderLine(std::string_view line, std::string_view& name, std::string_view& value)
{
    const size_t end = std::min(line.find_first_of(": "), line.size());
    const size_t valueAt = std::min(line.find_first_not_of(": ", end), line.size());
    name = end >= kMultipartLineMax ? std::string_view() : line.substr(0, end);
    value = line.substr(valueAt);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Field(std::string_view value)
{
    return std::string(value.substr(0, kPartFieldMax));
}

// Leading blanks, an optional sign, then the leading digits; the rest is
// ignored. Overlong numbers saturate, negative ones count as 0.
int32_t ParseLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    return negative ? 0 : static_cast<int32_t>(value);
}

void TakeHeader(std::string_view line, PartHeader& header)
{
    std::string_view name, value;
    SplitHeaderLine(line, name, value);
    if (EqualsNoCase(name, "Content-Type"))
        header.contentType = Field(value);
    else if (EqualsNoCase(name, "Content-Length"))
        header.contentLength = ParseLength(value);
    else if (EqualsNoCase(name, "Content-Encoding"))
        header.contentEncoding = Field(value);
    else if (EqualsNoCase(name, "Content-Location"))
        header.contentLocation = Field(value);
}

// Header lines up to the empty line, then the content, cut to the bytes
// left; the reader ends up right after the content. A part without a length
// has no content, and its bytes are read as lines again.
void ReadPart(MultipartLines& lines, const PartSink& sink)
{
    PartHeader header;
    std::string_view line;
    while (lines.Next(line) && !line.empty())
        TakeHeader(line, header);
    const size_t length = std::min<size_t>(static_cast<size_t>(header.contentLength), lines.Remaining());
    header.contentLength = static_cast<int32_t>(length);
    sink(header, lines.Here(), static_cast<uint32_t>(length));
    lines.Advance(length);
}

}  // namespace

std::string FindBoundary(std::string_view contentType)
{
    size_t i = contentType.find("boundary");
    if (i == std::string_view::npos)
        return {};
    i = std::min(contentType.find_first_of("\t =", i), contentType.size());
    i = std::min(contentType.find_first_not_of("\t =", i), contentType.size());
    std::string_view boundary;
    if (i < contentType.size() && contentType[i] == '"') {
        const std::string_view rest = contentType.substr(i + 1);
        boundary = rest.substr(0, rest.find('"'));
    } else {
        const std::string_view rest = contentType.substr(i);
        boundary = rest.substr(0, rest.find_first_of(" \t"));
    }
    if (boundary.empty() || boundary.size() > kBoundaryMax)
        return {};
    return std::string(boundary);
}

void ParseMultipart(const uint8_t* data, size_t size, const PartSink& sink)
{
    MultipartLines lines(data, size);
    std::string_view line, name, value;
    if (!lines.Next(line))
        return;
    SplitHeaderLine(line, name, value);
    if (!EqualsNoCase(name, "Content-Type") || value.find("multipart/mixed") == std::string_view::npos)
        return;
    const std::string boundary = FindBoundary(value);
    if (boundary.empty())
        return;
    const std::string delimiter = "--" + boundary;
    const std::string closeDelimiter = delimiter + "--";

    // The preamble up to the first delimiter is skipped.
    bool found = false;
    while (!found && lines.Next(line))
        found = EqualsNoCase(line, delimiter) || EqualsNoCase(line, closeDelimiter);
    if (!found)
        return;
    do {
        if (EqualsNoCase(line, closeDelimiter))
            return;
        if (EqualsNoCase(line, delimiter))
            ReadPart(lines, sink);
    } while (lines.Next(line));
}

}  // namespace torvex
