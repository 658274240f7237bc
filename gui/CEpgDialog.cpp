/*
 * Shows a caller's array of programmes as list lines and returns the array index of the line
 * reserved. Each list item carries its index as user data, which OnReserve copies to choice_
 * before accepting, so that Run can hand it back once exec ends.
 */
#include "gui/CEpgDialog.h"

#include "ts/EventRecord.h"
#include "ui/EpgLine.h"
#include "ui_CEpgDialog.h"

namespace torvex {

CEpgDialog::CEpgDialog(const EventRecord* events, int count, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::CEpgDialog>())
{
    form_->setupUi(this);
    connect(form_->reserveButton, &QPushButton::clicked, this, &CEpgDialog::OnReserve);
    connect(form_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    Fill(events, count);
}

CEpgDialog::~CEpgDialog() = default;

int CEpgDialog::Run()
{
    choice_ = -1;
    return exec() == QDialog::Accepted ? choice_ : -1;
}

void CEpgDialog::Fill(const EventRecord* events, int count)
{
    QListWidget* list = form_->eventList;
    list->clear();
    if (!events || count <= 0) {
        list->setEnabled(false);
        return;
    }
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(FormatEpgLine(events[i])), list);
        item->setData(Qt::UserRole, i);
    }
}

void CEpgDialog::OnReserve()
{
    QListWidgetItem* item = form_->eventList->currentItem();
    // The current item can stay set after its line is deselected, so a visible selection is
    // required as well.
    if (!item || !item->isSelected())
        return;
    bool ok = false;
    const int index = item->data(Qt::UserRole).toInt(&ok);
    if (!ok || index == -1)
        return;
    choice_ = index;
    accept();
}

}  // namespace torvex
