#pragma once
#include <string>

namespace torvex {

// Replaces the whole contents of the file at path with bytes, so that the old
// file stays intact until the new one is complete on disk: the bytes go to a
// temporary file beside it (path + ".tmp", in the same folder so that the
// rename cannot cross volumes), which is flushed to disk and then renamed
// over the old name. A file that was there keeps its permission bits; a
// symbolic link keeps pointing where it did and its target gets the bytes.
// False on any failure, with the old file untouched and no temporary file
// left behind; error, when given, then holds the system's reason.
bool ReplaceFileContents(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace torvex
