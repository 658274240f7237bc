#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An INI file in the Windows private-profile format: "[section]" lines and
// "key=value" lines. Section and key names compare without regard to ASCII
// case, the first matching section and key win, and every other line
// (comments, blank lines, text without '=') is kept as it was, so that a file
// edited by hand survives a load and save. Lines are written with CR LF;
// reading accepts LF and CR LF. Texts are UTF-8.
//
// The file is outside input: Load takes whatever bytes are there, a missing
// or unreadable file reads as empty, and no line can make a reader fail.
class IniFile {
public:
    // Reads path, replacing what the object held. False (and empty) when the
    // file cannot be read.
    bool Load(const std::string& path);
    // Parses text as the contents of a file.
    void Parse(const std::string& text);
    // Writes the lines to path, each ending in CR LF, through a temporary
    // file renamed over the old one. False on any failure, which leaves the
    // old file as it was.
    bool Save(const std::string& path) const;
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
    struct Line {
        std::string text;     // the line as read, without its line ending
        std::string section;  // for a section line: its name; else empty
        std::string key;      // for a key line: its name; else empty
        std::string value;    // for a key line: its value
        bool isSection = false;
        bool isKey = false;
    };

    static Line ParseLine(const std::string& text);
    // Index of the first section line named section, or lines_.size().
    size_t FindSection(const std::string& section) const;
    // Index of the first key line of that section, or lines_.size().
    size_t FindKey(size_t sectionIndex, const std::string& key) const;
    // One past the last line that belongs to the section starting at index.
    size_t SectionEnd(size_t sectionIndex) const;

    std::vector<Line> lines_;
};
