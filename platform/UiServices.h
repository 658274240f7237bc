#pragma once
#include <deque>
#include <string>
#include <vector>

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

// Records every question and answers from scripted queues (yes, and "cancel"
// for the pickers, when a queue runs dry).
class ScriptedUiServices : public UiServices {
public:
    struct Shown {
        std::string kind;  // "message", "error", "warning", "yesno", "save", "folder", "open"
        std::string text;
        std::string caption;
    };

    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ShowError(const std::string& text, const std::string& caption) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool ChooseSaveFile(std::string& path) override;
    bool BrowseFolder(std::string& path) override;
    // Recorded as "open" with the path as text; true.
    bool OpenWithDesktop(const std::string& path) override;

    std::deque<bool> yesNoAnswers;
    std::deque<std::string> saveAnswers;    // an empty string means cancel
    std::deque<std::string> folderAnswers;  // an empty string means cancel
    std::vector<Shown> shown;

    // Texts of the message boxes shown so far, of every icon, in order.
    std::vector<std::string> Messages() const;
};
