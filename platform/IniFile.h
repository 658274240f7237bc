#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvex {

// An INI file in the Windows private-profile format: "[section]" lines and
// "key=value" lines. Section and key names compare without regard to ASCII
// case, the first matching section and key win, and every other line
// (comments, blank lines, text without '=') is kept as it was, so that a file
// edited by hand survives a load and save. Lines are written with CR LF;
// reading accepts CR LF, LF and CR alone, and skips a UTF-8 byte-order mark.
// Texts are UTF-8.
//
// The file is outside input: Parse takes whatever bytes it is given and no
// line can make it fail. Load tells a missing file (an empty one, nothing to
// lose) from one that is there but cannot be taken as text, which a caller
// must not save over.
class IniFile {
public:
    enum class LoadResult {
        Loaded,   // read and parsed
        Missing,  // no file under that name: empty
        Failed,   // there but unreadable, or not text: empty, see LoadError
    };
    // Longest file Load reads; anything larger is not a settings file.
    static constexpr size_t kMaxFileBytes = 128u << 20;

    // Reads path, replacing what the object held.
    LoadResult Load(const std::string& path);
    // Why the last Load failed, in words for the user.
    const std::string& LoadError() const { return loadError_; }
    // Parses text as the contents of a file.
    void Parse(const std::string& text);
    // Writes the lines to path, each ending in CR LF, through a temporary
    // file renamed over the old one. False on any failure, which leaves the
    // old file as it was; error, when given, then holds the reason.
    bool Save(const std::string& path, std::string* error = nullptr) const;
    // The contents as Save would write them.
    std::string Text() const;

    bool HasSection(const std::string& section) const;
    // Names of all section lines, in file order (duplicates included).
    std::vector<std::string> SectionNames() const;
    bool HasKey(const std::string& section, const std::string& key) const;

    // The value of key, without the blanks around it, or def when the key is
    // absent. maxBytes, when not 0, cuts the value to at most that many bytes
    // at a UTF-8 character boundary.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          size_t maxBytes = 0) const;
    // The key read as a decimal integer: leading blanks skipped, an optional
    // sign, then the leading digits (what follows them is ignored, text
    // without digits reads as 0). Absent or empty: def. Digits beyond 32 bits
    // wrap modulo 2^32, so a value written from an unsigned 32-bit field as
    // signed or unsigned text reads back as the same bits.
    int32_t GetInt(const std::string& section, const std::string& key, int32_t def) const;

    // Sets key to value: replaces the first matching key, or adds the key at
    // the end of the first matching section, or adds the section at the end.
    // A line break in value is stored as a blank, so that a value can never
    // turn into lines of its own.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // The value as signed decimal text.
    void WriteInt(const std::string& section, const std::string& key, int32_t value);

    // The integer rule of GetInt, for any text.
    static int32_t ParseInt(const std::string& text);
    // text with CR and LF replaced by blanks.
    static std::string OneLine(const std::string& text);

private:
    enum class Kind : uint8_t { Other, Section, Key };
    // One line, as offsets into text_: the whole line without its ending, and
    // for a section or key line its trimmed name, for a key line its trimmed
    // value. Offsets keep a file of a hundred thousand reservations small.
    struct Line {
        size_t begin = 0, length = 0;
        size_t nameBegin = 0, nameLength = 0;
        size_t valueBegin = 0, valueLength = 0;
        Kind kind = Kind::Other;
    };
    // A section line and the lines below it up to the next section line; the
    // first block holds the lines before any section and has no head.
    struct Block {
        Line head;
        std::vector<Line> lines;
    };

    // Appends text to text_ and describes it as a line.
    Line AddLine(const std::string& text);
    Line ParseLine(size_t begin, size_t length) const;
    std::string Name(const Line& line) const { return text_.substr(line.nameBegin, line.nameLength); }
    std::string Value(const Line& line) const { return text_.substr(line.valueBegin, line.valueLength); }
    void AddBlock(const Line& head);
    // The first block headed by section, or null.
    const Block* FindSection(const std::string& section) const;
    Block* FindSection(const std::string& section);
    // The first key line of block named key, or null.
    const Line* FindKey(const Block* block, const std::string& key) const;

    std::string text_;
    std::vector<Block> blocks_;
    // Section names folded to lower case: the index of their first block.
    std::unordered_map<std::string, size_t> sectionIndex_;
    std::string loadError_;
};

}  // namespace torvex
