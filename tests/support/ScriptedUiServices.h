#pragma once
#include "platform/UiServices.h"

#include <deque>
#include <string>
#include <vector>

namespace torvex {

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

}  // namespace torvex
