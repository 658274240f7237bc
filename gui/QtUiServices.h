#pragma once
#include "platform/UiServices.h"

#include <QPointer>
#include <QWidget>

// The program's questions and pickers as Qt dialogs owned by one window.
class QtUiServices : public UiServices {
public:
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool ChooseSaveFile(std::string& path) override;
    bool BrowseFolder(std::string& path) override;
    bool OpenWithDesktop(const std::string& path) override;

private:
    QPointer<QWidget> owner_;
};
