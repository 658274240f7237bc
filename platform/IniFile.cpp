#include "platform/IniFile.h"

#include "platform/FileReplace.h"
#include "base/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace torvex {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare like the Windows profile functions do for ASCII names;
// other bytes (UTF-8) must match exactly. Folding to lower case gives the
// same classes, so the folded name is the index key.
std::string Folded(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool SameName(const char* a, size_t length, const std::string& b)
{
    if (length != b.size())
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// [begin, end) narrowed by the blanks at both ends.
void TrimRange(const std::string& text, size_t& begin, size_t& end)
{
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
}

// The first c in [begin, end), or end: a search that stops at the line's
// end, so that lines without the character cost no more than their length.
size_t FindIn(const std::string& text, size_t begin, size_t end, char c)
{
    const auto it = std::find(text.begin() + static_cast<std::ptrdiff_t>(begin),
                              text.begin() + static_cast<std::ptrdiff_t>(end), c);
    return static_cast<size_t>(it - text.begin());
}

const char kBom[] = "\xEF\xBB\xBF";

// The whole file, or false with the reason in why. At most limit + 1 bytes
// are read, so that a huge file shows as too large without filling memory.
bool ReadWholeFile(int fd, size_t limit, std::string& out, std::string& why)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit) {
            why = "larger than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
    }
}

}  // namespace

IniFile::Line IniFile::ParseLine(size_t begin, size_t length) const
{
    Line line;
    line.begin = begin;
    line.length = length;
    size_t b = begin, e = begin + length;
    TrimRange(text_, b, e);
    if (b == e || text_[b] == ';')
        return line;
    if (text_[b] == '[') {
        const size_t close = FindIn(text_, b, e, ']');
        if (close < e) {
            size_t nb = b + 1, ne = close;
            TrimRange(text_, nb, ne);
            line.kind = Kind::Section;
            line.nameBegin = nb;
            line.nameLength = ne - nb;
        }
        return line;
    }
    const size_t eq = FindIn(text_, b, e, '=');
    if (eq >= e)
        return line;
    size_t nb = b, ne = eq;
    TrimRange(text_, nb, ne);
    if (nb == ne)
        return line;
    size_t vb = eq + 1, ve = e;
    TrimRange(text_, vb, ve);
    line.kind = Kind::Key;
    line.nameBegin = nb;
    line.nameLength = ne - nb;
    line.valueBegin = vb;
    line.valueLength = ve - vb;
    return line;
}

IniFile::LoadResult IniFile::Load(const std::string& path)
{
    Parse("");
    loadError_.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return LoadResult::Missing;
    if (fd < 0) {
        loadError_ = std::strerror(errno);
        return LoadResult::Failed;
    }
    std::string text;
    const bool read = ReadWholeFile(fd, kMaxFileBytes, text, loadError_);
    ::close(fd);
    // A NUL never occurs in UTF-8 text; a file that has one is UTF-16 or not
    // text at all, and reading it as empty would lose it at the next save.
    if (read && text.find('\0') != std::string::npos)
        loadError_ = "not UTF-8 text (it holds NUL bytes, as UTF-16 does)";
    if (!loadError_.empty())
        return LoadResult::Failed;
    Parse(text);
    return LoadResult::Loaded;
}

void IniFile::Parse(const std::string& text)
{
    const bool bom = text.compare(0, 3, kBom) == 0;
    text_ = bom ? text.substr(3) : text;
    blocks_.assign(1, Block{});
    sectionIndex_.clear();
    size_t pos = 0;
    while (pos < text_.size()) {
        const size_t end = std::min(text_.find_first_of("\r\n", pos), text_.size());
        const Line line = ParseLine(pos, end - pos);
        if (line.kind == Kind::Section)
            AddBlock(line);
        else
            blocks_.back().lines.push_back(line);
        // CR LF, LF or CR alone ends the line.
        pos = end + 1;
        if (end < text_.size() && text_[end] == '\r' && pos < text_.size() && text_[pos] == '\n')
            ++pos;
    }
}

void IniFile::AddBlock(const Line& head)
{
    blocks_.push_back(Block{head, {}});
    // First match wins: a later section of the same name is kept but unseen.
    sectionIndex_.emplace(Folded(Name(head)), blocks_.size() - 1);
}

IniFile::Line IniFile::AddLine(const std::string& text)
{
    const size_t begin = text_.size();
    text_ += text;
    return ParseLine(begin, text.size());
}

std::string IniFile::Text() const
{
    std::string out;
    out.reserve(text_.size() + text_.size() / 16);
    auto put = [&](const Line& line) {
        out.append(text_, line.begin, line.length);
        out += "\r\n";
    };
    for (const Block& block : blocks_) {
        if (block.head.kind == Kind::Section)
            put(block.head);
        for (const Line& line : block.lines)
            put(line);
    }
    return out;
}

bool IniFile::Save(const std::string& path, std::string* error) const
{
    // A save that fails half-way (a full disk at exit) must not cost the
    // settings that were there.
    return ReplaceFileContents(path, Text(), error);
}

const IniFile::Block* IniFile::FindSection(const std::string& section) const
{
    const auto it = sectionIndex_.find(Folded(section));
    return it == sectionIndex_.end() ? nullptr : &blocks_[it->second];
}

IniFile::Block* IniFile::FindSection(const std::string& section)
{
    return const_cast<Block*>(static_cast<const IniFile*>(this)->FindSection(section));
}

const IniFile::Line* IniFile::FindKey(const Block* block, const std::string& key) const
{
    if (!block)
        return nullptr;
    for (const Line& line : block->lines) {
        if (line.kind == Kind::Key && SameName(text_.data() + line.nameBegin, line.nameLength, key))
            return &line;
    }
    return nullptr;
}

bool IniFile::HasSection(const std::string& section) const { return FindSection(section) != nullptr; }

std::vector<std::string> IniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const Block& block : blocks_) {
        if (block.head.kind == Kind::Section)
            names.push_back(Name(block.head));
    }
    return names;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const
{
    return FindKey(FindSection(section), key) != nullptr;
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def,
                               size_t maxBytes) const
{
    const Line* line = FindKey(FindSection(section), key);
    const std::string value = line ? Value(*line) : def;
    return maxBytes ? CutUtf8(value, maxBytes) : value;
}

int32_t IniFile::ParseInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

int32_t IniFile::GetInt(const std::string& section, const std::string& key, int32_t def) const
{
    std::string text = GetString(section, key, "");
    return text.empty() ? def : ParseInt(text);
}

// A line break inside a value would end the line early and let the rest
// read back as keys or sections of its own; it is stored as a blank.
std::string IniFile::OneLine(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& rawValue)
{
    // The key is taken as given, whatever it holds; the value without the
    // blanks around it, as a reader would see it.
    Line line = AddLine(key + "=" + OneLine(rawValue));
    line.kind = Kind::Key;
    line.nameBegin = line.begin;
    line.nameLength = key.size();
    size_t vb = line.begin + key.size() + 1, ve = line.begin + line.length;
    TrimRange(text_, vb, ve);
    line.valueBegin = vb;
    line.valueLength = ve - vb;

    Block* block = FindSection(section);
    if (!block) {
        Line head = AddLine("[" + section + "]");
        head.kind = Kind::Section;
        head.nameBegin = head.begin + 1;
        head.nameLength = section.size();
        AddBlock(head);
        blocks_.back().lines.push_back(line);
        return;
    }
    if (const Line* old = FindKey(block, key)) {
        block->lines[static_cast<size_t>(old - block->lines.data())] = line;
        return;
    }
    // After the section's last key, so that blank lines and comments that
    // close the section stay below it.
    size_t at = 0;
    for (size_t i = 0; i < block->lines.size(); ++i) {
        if (block->lines[i].kind == Kind::Key)
            at = i + 1;
    }
    block->lines.insert(block->lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void IniFile::WriteInt(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

}  // namespace torvex
