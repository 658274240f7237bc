#include "platform/IniFile.h"

#include "platform/FileReplace.h"
#include "platform/TextCodec.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare like the Windows profile functions do for ASCII names;
// other bytes (UTF-8) must match exactly.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

}  // namespace

IniFile::Line IniFile::ParseLine(const std::string& text)
{
    Line line;
    line.text = text;
    std::string t = Trim(text);
    if (t.empty() || t[0] == ';')
        return line;
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos) {
            line.isSection = true;
            line.section = Trim(t.substr(1, close - 1));
        }
        return line;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return line;
    line.key = Trim(t.substr(0, eq));
    if (line.key.empty())
        return line;
    line.isKey = true;
    line.value = Trim(t.substr(eq + 1));
    return line;
}

bool IniFile::Load(const std::string& path)
{
    lines_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        lines_.clear();
        return false;
    }
    Parse(text);
    return true;
}

void IniFile::Parse(const std::string& text)
{
    lines_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t cut = end;
        if (cut > pos && text[cut - 1] == '\r')
            --cut;
        lines_.push_back(ParseLine(text.substr(pos, cut - pos)));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
}

std::string IniFile::Text() const
{
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        out += "\r\n";
    }
    return out;
}

bool IniFile::Save(const std::string& path) const
{
    // A save that fails half-way (a full disk at exit) must not cost the
    // settings that were there.
    return ReplaceFileContents(path, Text());
}

size_t IniFile::FindSection(const std::string& section) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].isSection && SameName(lines_[i].section, section))
            return i;
    }
    return lines_.size();
}

size_t IniFile::SectionEnd(size_t sectionIndex) const
{
    size_t i = sectionIndex + 1;
    while (i < lines_.size() && !lines_[i].isSection)
        ++i;
    return i;
}

size_t IniFile::FindKey(size_t sectionIndex, const std::string& key) const
{
    if (sectionIndex >= lines_.size())
        return lines_.size();
    size_t end = SectionEnd(sectionIndex);
    for (size_t i = sectionIndex + 1; i < end; ++i) {
        if (lines_[i].isKey && SameName(lines_[i].key, key))
            return i;
    }
    return lines_.size();
}

bool IniFile::HasSection(const std::string& section) const { return FindSection(section) < lines_.size(); }

std::vector<std::string> IniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.isSection)
            names.push_back(line.section);
    }
    return names;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const
{
    return FindKey(FindSection(section), key) < lines_.size();
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def,
                               size_t maxBytes) const
{
    size_t i = FindKey(FindSection(section), key);
    const std::string& value = i < lines_.size() ? lines_[i].value : def;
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
    std::string value = OneLine(rawValue);
    Line line = ParseLine(key + "=" + value);
    line.key = key;
    line.value = Trim(value);
    line.isKey = true;
    size_t s = FindSection(section);
    if (s == lines_.size()) {
        Line head = ParseLine("[" + section + "]");
        head.isSection = true;
        head.section = section;
        lines_.push_back(head);
        lines_.push_back(line);
        return;
    }
    size_t k = FindKey(s, key);
    if (k < lines_.size()) {
        lines_[k] = line;
        return;
    }
    // After the section's last key, so that blank lines and comments that
    // close the section stay below it.
    size_t end = SectionEnd(s);
    size_t at = s + 1;
    for (size_t i = s + 1; i < end; ++i) {
        if (lines_[i].isKey)
            at = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void IniFile::WriteInt(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}
