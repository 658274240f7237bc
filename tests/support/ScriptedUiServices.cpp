/*
 * Each call appends an entry to shown before it looks for an answer, so a test sees the question
 * even when the reply is a refusal. Replies come from the front of a queue, and the two pickers
 * share TakeAnswer for the rule on empty queues and cancels.
 */
#include "support/ScriptedUiServices.h"

namespace torvex {

void ScriptedUiServices::ShowMessage(const std::string& text, const std::string& caption)
{
    shown.push_back({"message", text, caption});
}

void ScriptedUiServices::ShowError(const std::string& text, const std::string& caption)
{
    shown.push_back({"error", text, caption});
}

void ScriptedUiServices::ShowWarning(const std::string& text, const std::string& caption)
{
    shown.push_back({"warning", text, caption});
}

bool ScriptedUiServices::AskYesNo(const std::string& text, const std::string& caption)
{
    shown.push_back({"yesno", text, caption});
    if (yesNoAnswers.empty())
        return true;
    bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

// An empty answer is popped before it is refused, so one scripted cancel uses up one call. path is
// written only on success, and a cancelled picker keeps the caller's value.
static bool TakeAnswer(std::deque<std::string>& answers, std::string& path)
{
    if (answers.empty())
        return false;
    std::string answer = answers.front();
    answers.pop_front();
    if (answer.empty())
        return false;
    path = answer;
    return true;
}

bool ScriptedUiServices::ChooseSaveFile(std::string& path)
{
    // Recorded before TakeAnswer can overwrite path, so the entry holds what the caller proposed.
    shown.push_back({"save", path, {}});
    return TakeAnswer(saveAnswers, path);
}

bool ScriptedUiServices::BrowseFolder(std::string& path)
{
    shown.push_back({"folder", path, {}});
    return TakeAnswer(folderAnswers, path);
}

std::vector<std::string> ScriptedUiServices::Messages() const
{
    std::vector<std::string> texts;
    for (const auto& s : shown)
        if (s.kind == "message" || s.kind == "error" || s.kind == "warning")
            texts.push_back(s.text);
    return texts;
}

bool ScriptedUiServices::OpenWithDesktop(const std::string& path)
{
    shown.push_back({"open", path, ""});
    return true;
}

}  // namespace torvex
