#pragma once
#include "platform/UiServices.h"

#include <QPointer>
#include <QWidget>

namespace torvex {

// The program's questions and pickers as Qt dialogs owned by one window.
class QtUiServices : public UiServices {
public:
    QtUiServices() = default;
    explicit QtUiServices(QWidget* owner) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }
    // The services a window asks its questions through: when given is the
    // program's own Qt dialogs, own, set up to be owned by the window (a
    // message belongs to the window that asks); else given (scripted in
    // tests) as it is.
    static UiServices& OwnedBy(QWidget* window, UiServices& given, QtUiServices& own);

    void ShowMessage(const std::string& text, const std::string& caption) override;
    void ShowError(const std::string& text, const std::string& caption) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool ChooseSaveFile(std::string& path) override;
    bool BrowseFolder(std::string& path) override;
    bool OpenWithDesktop(const std::string& path) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace torvex
