/*
 * Lists a device's channels, tunes to the one picked and sends typed commands to the device.
 * Refresh fills the list from the device and keeps each channel's id as item data, which OnChange
 * reads back to tune and OnSend searches to follow a channel changed by a command. Picking an
 * entry does not tune by itself; the change button does. Handlers that use the device check HasCap
 * first, which also covers a null device.
 */
#include "gui/CChannelWnd.h"

#include "device/CDTV_Base.h"
#include "gui/ToolWindowPlacement.h"
#include "ui_ChannelWindow.h"

#include <QMetaObject>

namespace torvex {

CChannelWnd::CChannelWnd(CDTV_Base* device, QWidget* parent)
    : QDialog(parent), device_(device), form_(std::make_unique<Ui::ChannelWindow>())
{
    form_->setupUi(this);
    // Enter in the command line must not tune the device.
    form_->changeButton->setAutoDefault(false);
    form_->sendButton->setAutoDefault(false);
    SetControlsEnabled(0);
    connect(form_->changeButton, &QPushButton::clicked, this, &CChannelWnd::OnChange);
    connect(form_->sendButton, &QPushButton::clicked, this, &CChannelWnd::OnSend);
}

CChannelWnd::~CChannelWnd() = default;

void CChannelWnd::Create(const WindowStart& start) { PlaceToolWindow(this, start, false); }

WindowPlacement CChannelWnd::DestroyWindowAndGetPlacement()
{
    // Read the placement while the window is still shown; it is then hidden, not deleted.
    const WindowPlacement p = PlacementOf(this);
    hide();
    return p;
}

bool CChannelWnd::HasCap(uint32_t cap) const { return device_ && (device_->GetCaps() & cap) != 0; }

void CChannelWnd::SetControlsEnabled(int connected)
{
    const bool channels = connected && HasCap(DTVCAP_CHANNELS);
    const bool text = connected && HasCap(DTVCAP_STRING);
    form_->channelList->setEnabled(channels);
    form_->changeButton->setEnabled(channels);
    form_->commandEdit->setEnabled(text);
    form_->sendButton->setEnabled(text);
}

void CChannelWnd::PostRefresh(int empty, int32_t channel)
{
    // Refresh tests for exactly 1, so other nonzero values are normalised here. The queued call
    // runs Refresh later, in the window's own thread, and is dropped if the window is gone by
    // then.
    const int flag = empty ? 1 : 0;
    QMetaObject::invokeMethod(this, [this, flag, channel] { Refresh(flag, channel); }, Qt::QueuedConnection);
}

void CChannelWnd::Refresh(int empty, int32_t select)
{
    form_->channelList->clear();
    if (empty == 1 || !HasCap(DTVCAP_CHANNELS))
        return;
    const uint32_t count = device_->GetChannelCount();
    for (uint32_t i = 0; i < count; ++i) {
        char name[kChannelNameSize] = {};
        const int32_t id = device_->GetChannelName(i, name, sizeof name);
        if (id == -1)
            continue;
        name[sizeof name - 1] = '\0';
        const int index = InsertSorted(QString::fromUtf8(name), id);
        // The device's first channel is the default until the wanted id turns up. The combo box
        // keeps its current item when later names are inserted above it.
        if (i == 0 || id == select)
            form_->channelList->setCurrentIndex(index);
    }
}

int CChannelWnd::InsertSorted(const QString& name, int32_t id)
{
    QComboBox* list = form_->channelList;
    int index = 0;
    // After the equal names, as a sorted list box places a duplicate.
    while (index < list->count() && QString::localeAwareCompare(list->itemText(index), name) <= 0)
        ++index;
    list->insertItem(index, name, QVariant::fromValue(id));
    return index;
}

void CChannelWnd::OnChange()
{
    const int index = form_->channelList->currentIndex();
    if (!HasCap(DTVCAP_CHANNELS) || index < 0)
        return;
    const int32_t id = form_->channelList->itemData(index).toInt();
    // Only a successful tune is remembered, as OnSend compares against this id.
    if (device_->SetChannel(id))
        current_ = id;
}

void CChannelWnd::OnSend()
{
    if (!HasCap(DTVCAP_STRING))
        return;
    // The limit counts UTF-16 units before conversion, so the UTF-8 text can be longer in bytes.
    const QByteArray text = form_->commandEdit->text().left(kCommandChars).toUtf8();
    device_->SendString(text.constData());
    // A command may have tuned the device: the list and the channel kept
    // at exit follow it.
    const int32_t tuned = device_->GetCurrentChannel();
    if (tuned == -1 || tuned == current_)
        return;
    current_ = tuned;
    const int index = form_->channelList->findData(QVariant::fromValue(tuned));
    // A tuned channel that is not listed leaves the selection as it was, though current_ already
    // holds it.
    if (index >= 0)
        form_->channelList->setCurrentIndex(index);
}

}  // namespace torvex
