#pragma once
#include <string>

namespace torvex {

// File helpers shared by the recorder's callers. Paths use the platform
// separator. (The save-file dialog and the folder picker are UiServices
// operations.)

// 1 when path is an existing folder or could be created with every missing
// parent, 0 when it, or one of its parents, is a file or cannot be created.
int CreateDirectoryTree(const std::string& path);

// When something exists at path, replaces it with the first free name of the
// form folder/base_N.ext (N = 1, 2, ...); otherwise leaves it alone.
void MakeUniqueFileName(std::string& path);

}  // namespace torvex
