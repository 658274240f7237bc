#pragma once
#include <deque>
#include <string>
#include <vector>

namespace torvex {

// The modal questions and pickers the program puts to its user. The GUI
// implements them with Qt dialogs; tests script the answers, so that no test
// ever blocks on a dialog. Texts and paths are UTF-8.
class UiServices {
public:
    virtual ~UiServices() = default;
    // A message box with an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The same for something that failed, and for a refusal or a caution;
    // they differ only in their icon.
    virtual void ShowError(const std::string& text, const std::string& caption) { ShowMessage(text, caption); }
    virtual void ShowWarning(const std::string& text, const std::string& caption) { ShowMessage(text, caption); }
    // A yes/no question; true for yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // The save-file dialog for "TS Stream" (*.ts); path is the initial and the
    // returned name. False when cancelled.
    virtual bool ChooseSaveFile(std::string& path) = 0;
    // The folder picker; false when cancelled.
    virtual bool BrowseFolder(std::string& path) = 0;
    // Opens a file with the desktop's program for it (a recording's error
    // log); false when nothing could open it.
    virtual bool OpenWithDesktop(const std::string& /*path*/) { return false; }
};

}  // namespace torvex
