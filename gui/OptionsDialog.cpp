/*
 * Shows the settings in a form and takes them back on OK. Load fills the controls once, at
 * construction; accept has Validate read them into a second Settings object, checking the timer
 * period and the recording path on the way. The caller's settings are replaced in one assignment
 * after both checks pass, so a refused OK or a cancel leaves them untouched.
 */
#include "gui/OptionsDialog.h"

#include "app/StatusText.h"
#include "platform/UiServices.h"
#include "ui_OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <filesystem>

namespace torvex {

namespace {

constexpr const char* kCaption = "torvex";

// The number in an edit read as an unsigned integer, as the dialog reads its
// number fields: digits only, an empty or non-numeric text is no number.
bool ReadUnsigned(const QString& text, uint32_t& value)
{
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok);
    // Reading 64 bits first lets too large a number be refused: 4294967296 fails here, where a
    // plain cast would make it 0.
    if (!ok || v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// ownUi_ is declared before ui_ in the class, so it already exists when OwnedBy is handed it; keep
// that order.
OptionsDialog::OptionsDialog(Settings& settings, const CMainWnd::TimerCaps& caps, UiServices& ui, QWidget* parent)
    : QDialog(parent), settings_(settings), caps_(caps), ui_(QtUiServices::OwnedBy(this, ui, ownUi_)), form_(std::make_unique<Ui::OptionsDialog>())
{
    form_->setupUi(this);
    connect(form_->okButton, &QPushButton::clicked, this, &OptionsDialog::accept);
    connect(form_->cancelButton, &QPushButton::clicked, this, &OptionsDialog::reject);
    Load();
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::FillPriorityList(QComboBox* list, int32_t value)
{
    list->addItem(QStringLiteral("標準"), 0);
    list->addItem(QStringLiteral("高"), 2);
    list->setCurrentIndex(0);
    // A stored value other than 0 or 2 has no entry, so the list stays on the first one and OK
    // then saves 0.
    const int match = list->findData(value);
    if (match >= 0)
        list->setCurrentIndex(match);
}

void OptionsDialog::Load()
{
    Ui::OptionsDialog& f = *form_;
    f.timerPeriodEdit->setText(QString::number(settings_.timerPeriod));
    f.timerStandardText->setText(QString::fromStdString(StrPrintf("標準タイマ分解能 : %.2lf ms", caps_.standardMs)));
    f.timerRangeText->setText(QString::fromStdString(
        StrPrintf("設定可能範囲 : %d - %d", static_cast<int>(caps_.minPeriod), static_cast<int>(caps_.maxPeriod))));
    f.autoFileNameCheck->setChecked(settings_.recAutoFileName != 0);
    f.autoPathEdit->setText(QString::fromStdString(settings_.recAutoPath));
    FillPriorityList(f.priorityRecList, settings_.threadPriorityRec);
    FillPriorityList(f.priorityResList, settings_.threadPriorityRes);
    FillPriorityList(f.priorityProcList, settings_.threadPriorityProc);
    f.procEpgCheck->setChecked(settings_.procEpg != 0);
    f.decodePsiCheck->setChecked(settings_.decodePsi != 0);
    f.systemTimeCheck->setChecked(settings_.scheduleUseSystemTime != 0);
    f.startMarginSpin->setValue(settings_.scheduleStartMargin);
    f.endMarginSpin->setValue(settings_.scheduleEndMargin);
    // Shown divided by 60 and multiplied back in Validate: 300 appears as 5 and is saved as 300.
    f.maxWaitSpin->setValue(settings_.scheduleMaxWait / 60);
    f.errorLogCheck->setChecked(settings_.recErrorLog != 0);
    f.notifyCheck->setChecked(settings_.desktopNotify != 0);
}

bool OptionsDialog::Validate(Settings& copy)
{
    Ui::OptionsDialog& f = *form_;
    uint32_t period = 0;
    // 0 is accepted whatever the limits are. With limits 1 and 16, 0 and 10 pass, while 20 or an
    // empty field is refused.
    if (!ReadUnsigned(f.timerPeriodEdit->text(), period) ||
        (period != 0 && (period < caps_.minPeriod || period > caps_.maxPeriod))) {
        ui_.ShowError("タイマ精度設定値が不正です", kCaption);
        return false;
    }
    copy.timerPeriod = static_cast<int32_t>(period);

    copy.recAutoFileName = f.autoFileNameCheck->isChecked() ? 1 : 0;
    // Cut before the existence check, so that the path tested is the one stored.
    copy.recAutoPath = CutToChars(f.autoPathEdit->text().toStdString(), kSettingTextChars);
    std::error_code ec;
    // With ec passed, exists() reports a failed lookup as false instead of throwing, so it ends in
    // the same message.
    if (copy.recAutoPath.empty() || !std::filesystem::exists(copy.recAutoPath, ec)) {
        ui_.ShowError("保存先パスは無効です", kCaption);
        return false;
    }

    copy.threadPriorityRec = f.priorityRecList->currentData().toInt();
    copy.threadPriorityRes = f.priorityResList->currentData().toInt();
    copy.threadPriorityProc = f.priorityProcList->currentData().toInt();
    copy.procEpg = f.procEpgCheck->isChecked() ? 1 : 0;
    copy.decodePsi = f.decodePsiCheck->isChecked() ? 1 : 0;
    copy.scheduleUseSystemTime = f.systemTimeCheck->isChecked() ? 1 : 0;
    copy.scheduleStartMargin = f.startMarginSpin->value();
    copy.scheduleEndMargin = f.endMarginSpin->value();
    copy.scheduleMaxWait = f.maxWaitSpin->value() * 60;
    copy.recErrorLog = f.errorLogCheck->isChecked() ? 1 : 0;
    copy.desktopNotify = f.notifyCheck->isChecked() ? 1 : 0;
    return true;
}

void OptionsDialog::accept()
{
    // Starting from the current settings keeps the values that have no control in this dialog.
    Settings copy = settings_;
    if (!Validate(copy))
        return;
    settings_ = copy;
    QDialog::accept();
}

}  // namespace torvex
