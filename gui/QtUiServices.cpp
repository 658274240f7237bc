#include "gui/QtUiServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <QMessageBox>

namespace torvex {

UiServices& QtUiServices::OwnedBy(QWidget* window, UiServices& given, QtUiServices& own)
{
    if (!dynamic_cast<QtUiServices*>(&given))
        return given;
    own.SetOwner(window);
    return own;
}

void QtUiServices::ShowMessage(const std::string& text, const std::string& caption)
{
    QMessageBox::information(owner_.data(), QString::fromStdString(caption), QString::fromStdString(text));
}

void QtUiServices::ShowError(const std::string& text, const std::string& caption)
{
    QMessageBox::critical(owner_.data(), QString::fromStdString(caption), QString::fromStdString(text));
}

void QtUiServices::ShowWarning(const std::string& text, const std::string& caption)
{
    QMessageBox::warning(owner_.data(), QString::fromStdString(caption), QString::fromStdString(text));
}

bool QtUiServices::AskYesNo(const std::string& text, const std::string& caption)
{
    return QMessageBox::question(owner_.data(), QString::fromStdString(caption), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtUiServices::ChooseSaveFile(std::string& path)
{
    QFileDialog dialog(owner_.data());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("TS Stream (*.ts)"));
    dialog.setDefaultSuffix(QStringLiteral("ts"));
    if (!path.empty())
        dialog.selectFile(QString::fromStdString(path));
    // QFileDialog asks before overwriting an existing file in save mode.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

bool QtUiServices::BrowseFolder(std::string& path)
{
    const QString dir = QFileDialog::getExistingDirectory(owner_.data(), QString(), QString::fromStdString(path));
    if (dir.isEmpty())
        return false;
    path = dir.toStdString();
    return true;
}

bool QtUiServices::OpenWithDesktop(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace torvex
