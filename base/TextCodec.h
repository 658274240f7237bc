#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace torvex {

// Copies zero-terminated UTF-8 into out, cut at a character boundary so that
// it fits outSize - 1 bytes. Returns the bytes written before the terminator.
size_t CopyUtf8(const char* src, char* out, size_t outSize);

// The length of the longest start of text (length bytes) that fits maxBytes
// without splitting a UTF-8 character.
size_t Utf8FitLength(const char* text, size_t length, size_t maxBytes);

// text cut to at most maxBytes at a character boundary.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// Text from the broadcast made safe for a terminal or a log line: control
// characters (C0, DEL) and bytes that are not UTF-8 become \xNN, C1
// controls become \u0080 to \u009f; everything else is kept as it is. A
// message of several lines may keep its line feeds.
std::string EscapeControls(std::string_view text, bool keepLineFeeds = false);

}  // namespace torvex
