#pragma once
#include "app/CMainWnd.h"

#include <QDialog>
#include <memory>

class QComboBox;
#include "gui/QtUiServices.h"
namespace Ui {
class OptionsDialog;
}

namespace torvex {

// "オプション": the settings that are not on the main window. Edits a copy of
// the settings and writes it back only when OK finds every value valid.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(Settings& settings, const CMainWnd::TimerCaps& caps, UiServices& ui, QWidget* parent = nullptr);
    ~OptionsDialog() override;

    Ui::OptionsDialog& Form() { return *form_; }

public slots:
    // OK: validates, and on success stores the copy and closes with Accepted.
    void accept() override;

private:
    void Load();
    // Fills copy from the controls; false (after telling the user) on the
    // first invalid value.
    bool Validate(Settings& copy);
    static void FillPriorityList(QComboBox* list, int32_t value);

    Settings& settings_;
    CMainWnd::TimerCaps caps_;
    QtUiServices ownUi_;
    UiServices& ui_;
    std::unique_ptr<Ui::OptionsDialog> form_;
};

}  // namespace torvex
