/*
 * Loads one reservation into a form and writes it back only after the whole result has passed its
 * checks. Fill sets up the widgets for a date or an event entry, and OnConvert can turn an event
 * form into a date form that keeps the times on show. The type combo then decides how accept reads
 * the form: ReadDateType or ReadEventType fills a separate entry, and accept adds the path fields
 * and flags. entry_ is assigned last, so each early return leaves it as it was.
 */
#include "gui/CScheduleEditDlg.h"

#include "base/MjdTime.h"
#include "base/TextCodec.h"
#include "device/CDTV_Base.h"
#include "platform/UiServices.h"
#include "schedule/ScheduleEditing.h"
#include "ui_CScheduleEditDlg.h"

#include <QDateTime>
#include <cstdio>

namespace torvex {

namespace {

// Bytes for one channel name, terminating zero included.
constexpr uint32_t kChannelNameSize = 80;

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A control's text as the entry keeps it, cut at a character boundary.
std::string Field(const QLineEdit* edit, size_t maxBytes)
{
    return CutUtf8(edit->text().toStdString(), maxBytes);
}

QDate DateOf(uint32_t mjd)
{
    int y, m, d;
    MJDtoYMD(mjd, &y, &m, &d);
    return QDate(y, m, d);
}

QTime TimeOf(uint32_t seconds)
{
    int h, m, s;
    // A QTime is invalid from 24 hours up, so 90000 seconds wrap to 3600 and show as 01:00:00.
    SecToHMS(seconds % 86400, &h, &m, &s);
    return QTime(h, m, s);
}

uint32_t SecondsOf(const QTime& t) { return static_cast<uint32_t>(t.hour() * 3600 + t.minute() * 60 + t.second()); }

// Shows "指定なし" in a picker. Qt shows the special text at the minimum, so
// the picker's value, now, becomes its minimum.
void ShowNone(QDateEdit* picker, const QDate& today)
{
    picker->setMinimumDate(today);
    picker->setDate(today);
    picker->setSpecialValueText(QStringLiteral("指定なし"));
}

void ShowNone(QTimeEdit* picker, const QTime& now)
{
    picker->setMinimumTime(now);
    picker->setTime(now);
    picker->setSpecialValueText(QStringLiteral("指定なし"));
}

}  // namespace

// OwnedBy is handed ownUi_ by reference; ownUi_ is declared before ui_ in the class and is
// therefore already constructed here.
CScheduleEditDlg::CScheduleEditDlg(ScheduleEntry& entry, CDTV_Base* device, UiServices& ui, QWidget* parent)
    : QDialog(parent), entry_(entry), device_(device), ui_(&QtUiServices::OwnedBy(this, ui, ownUi_)), form_(std::make_unique<Ui::CScheduleEditDlg>())
{
    form_->setupUi(this);
    connect(form_->okButton, &QPushButton::clicked, this, &CScheduleEditDlg::accept);
    connect(form_->cancelButton, &QPushButton::clicked, this, &CScheduleEditDlg::reject);
    connect(form_->convertButton, &QPushButton::clicked, this, &CScheduleEditDlg::OnConvert);
    Fill();
}

CScheduleEditDlg::~CScheduleEditDlg() = default;

// False without a device, so code that has tested a capability may use device_ without a null
// check of its own.
bool CScheduleEditDlg::HasCap(uint32_t cap) const { return device_ && (device_->GetCaps() & cap) != 0; }

void CScheduleEditDlg::Fill()
{
    const ScheduleEntry& e = entry_;
    Ui::CScheduleEditDlg& f = *form_;
    // The type changes only through the convert button.
    f.typeCombo->clear();
    // The items are added in the order of their values, because kDateType and kEventType serve
    // both as item data and as indexes for setCurrentIndex. The repeat combo below depends on the
    // same order.
    f.typeCombo->addItem(QStringLiteral("日時指定"), kDateType);
    f.typeCombo->addItem(QStringLiteral("イベント指定"), kEventType);
    f.typeCombo->setCurrentIndex(-1);
    f.typeCombo->setEnabled(false);
    FillTimes(e);

    if (IsDateType(e)) {
        f.typeCombo->setCurrentIndex(kDateType);
        FillChannels(e, true);
        f.idsEdit->setText(QStringLiteral("0x0000/0x0000/0x0000"));
        f.eventIdEdit->setText(QStringLiteral("0x0000"));
        f.idsEdit->setEnabled(false);
        f.eventIdEdit->setEnabled(false);
        // Already of the date type: there is nothing to convert.
        f.convertButton->setEnabled(false);
    } else if (IsEventType(e)) {
        FillEventType(e);
    } else {
        // The type combo is still at -1 here, and accept returns at once in that state, so an
        // entry of neither type cannot be changed through this dialog.
        return;
    }

    f.serviceCheck->setChecked((e.Flag & SCHF_SERVICE) != 0);
    f.serviceIdEdit->setText(Text(e.EnableServiceID));
    f.repeatCombo->addItem(QStringLiteral("予約削除"), kRepeatNone);
    f.repeatCombo->addItem(QStringLiteral("翌日の同じ時間帯に予約"), kRepeatDaily);
    f.repeatCombo->addItem(QStringLiteral("翌週の同じ時間帯に予約"), kRepeatWeekly);
    // Daily wins when an entry carries both repeat flags.
    f.repeatCombo->setCurrentIndex((e.Flag & SCHF_DAILY) ? kRepeatDaily : (e.Flag & SCHF_WEEKLY) ? kRepeatWeekly
                                                                                               : kRepeatNone);
    f.fileCheck->setChecked((e.Flag & SCHF_FILE) != 0);
    f.dirEdit->setText(Text(e.Dir));
    f.fileEdit->setText(Text(e.File));
    f.extEdit->setText(Text(e.Ext));
}

void CScheduleEditDlg::FillTimes(const ScheduleEntry& e)
{
    Ui::CScheduleEditDlg& f = *form_;
    if (e.StartDateMJD == 0) {
        // Nothing known to show; the pickers keep now as their value.
        const QDateTime now = QDateTime::currentDateTime();
        ShowNone(f.startDate, now.date());
        ShowNone(f.startTime, now.time());
        f.durationEdit->SetNone();
        return;
    }
    f.startDate->setDate(DateOf(e.StartDateMJD));
    f.startTime->setTime(TimeOf(e.StartTimeSec));
    f.durationEdit->SetDuration(e.RecordSec);
}

void CScheduleEditDlg::FillChannels(const ScheduleEntry& e, bool selectStored)
{
    Ui::CScheduleEditDlg& f = *form_;
    f.channelCombo->clear();
    const bool channels = HasCap(DTVCAP_CHANNELS) && device_->GetChannelCount() > 0;
    if (channels) {
        f.channelCombo->addItem(QStringLiteral("なし"), -1);
        const uint32_t count = device_->GetChannelCount();
        for (uint32_t i = 0; i < count; ++i) {
            char name[kChannelNameSize] = {};
            const int32_t id = device_->GetChannelName(i, name, sizeof name);
            // -1 is no channel: it would read as "なし".
            if (id == -1)
                continue;
            // Ends the text inside the buffer even if the device filled all 80 bytes.
            name[sizeof name - 1] = '\0';
            f.channelCombo->addItem(QString::fromUtf8(name), id);
        }
        // Index 0 is "なし", so a stored channel counts only when found above it. With channel ids 5
        // and 9 in the list, a ChVal of 9 is found at index 2, while 7 gives -1 and falls back to
        // index 0.
        const int stored = selectStored && (e.Flag & SCHF_CHVAL) ? f.channelCombo->findData(int{e.ChVal}) : -1;
        f.channelCombo->setCurrentIndex(stored > 0 ? stored : 0);
    } else {
        f.channelCombo->addItem(QStringLiteral("無効"), -1);
        f.channelCombo->setCurrentIndex(0);
    }
    f.channelCombo->setEnabled(channels);

    // Without the capability the field holds only the word "無効"; ReadDateType tests the same
    // capability, so that word never ends up in ChStr.
    const bool text = HasCap(DTVCAP_STRING);
    f.channelString->setText(text ? Text(e.ChStr) : QStringLiteral("無効"));
    f.channelString->setEnabled(text);
}

// Leaves the event id open for editing and locks the times, channel, service and repeat widgets.
// ReadEventType takes neither times nor a channel from the form, so changes there would have no
// effect.
void CScheduleEditDlg::FillEventType(const ScheduleEntry& e)
{
    Ui::CScheduleEditDlg& f = *form_;
    f.typeCombo->setCurrentIndex(kEventType);
    f.startDate->setEnabled(false);
    f.startTime->setEnabled(false);
    f.durationEdit->setEnabled(false);
    f.channelCombo->clear();
    f.channelCombo->addItem(QStringLiteral("無効"), -1);
    f.channelCombo->setCurrentIndex(0);
    f.channelCombo->setEnabled(false);
    f.channelString->setText(QStringLiteral("無効"));
    f.channelString->setEnabled(false);

    char ids[64];
    // Each id is padded to four hex digits: network 4, stream 16400 and service 101 read
    // "0x0004/0x4010/0x0065".
    std::snprintf(ids, sizeof ids, "0x%04X/0x%04X/0x%04X", e.NetworkID, e.StreamID, e.ServiceID);
    f.idsEdit->setText(QString::fromLatin1(ids));
    f.idsEdit->setEnabled(false);
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", e.EventID);
    f.eventIdEdit->setText(QString::fromLatin1(id));

    f.serviceCheck->setEnabled(false);
    f.serviceIdEdit->setEnabled(false);
    f.repeatCombo->setEnabled(false);
    // The same condition as the guard in OnConvert: an event whose start is unknown has no times
    // to offer a date entry.
    f.convertButton->setEnabled(e.StartDateMJD != 0);
}

void CScheduleEditDlg::OnConvert()
{
    // Without a known start there are no times to convert to.
    if (entry_.StartDateMJD == 0)
        return;
    // Conversion touches the widgets alone. entry_ remains an event entry until accept finds
    // kDateType in the combo and reads the form as a date entry, so Cancel still undoes the
    // conversion.
    Ui::CScheduleEditDlg& f = *form_;
    f.typeCombo->setCurrentIndex(kDateType);
    f.eventIdEdit->setEnabled(false);
    f.convertButton->setEnabled(false);
    // The pickers already hold the event's start and duration.
    for (QWidget* w : std::initializer_list<QWidget*>{f.startDate, f.startTime, f.durationEdit, f.serviceIdEdit,
                                                      f.serviceCheck, f.repeatCombo})
        w->setEnabled(true);
    FillChannels(entry_, false);
}

// Expects a freshly constructed r: fields not set here keep their defaults, which is how a
// converted entry loses its event ids. The flags are likewise built from nothing.
void CScheduleEditDlg::ReadDateType(ScheduleEntry& r, uint32_t& flags) const
{
    const Ui::CScheduleEditDlg& f = *form_;
    const QDate date = f.startDate->date();
    r.StartDateMJD = static_cast<uint32_t>(YMDtoMJD(date.year(), date.month(), date.day()));
    r.StartTimeSec = SecondsOf(f.startTime->time());
    r.RecordSec = f.durationEdit->Duration();
    flags = SCHF_DATE;
    if (HasCap(DTVCAP_CHANNELS) && f.channelCombo->currentIndex() >= 0) {
        const int channel = f.channelCombo->currentData().toInt();
        // The "無効" item of a device without channels carries -1 just as "なし" does, so neither sets
        // SCHF_CHVAL.
        if (channel != -1) {
            r.ChVal = static_cast<uint8_t>(channel);
            flags |= SCHF_CHVAL;
        }
    }
    if (HasCap(DTVCAP_STRING)) {
        r.ChStr = Field(f.channelString, kChStrMax);
        // An empty text is no command to send.
        if (!r.ChStr.empty())
            flags |= SCHF_CHSTR;
    }
    if (f.serviceCheck->isChecked())
        flags |= SCHF_SERVICE;
    // Kept whether or not the check box is on, so that the text is there again at the next edit;
    // SCHF_SERVICE alone records the box.
    r.EnableServiceID = Field(f.serviceIdEdit, kEnableServiceIdMax);
    const int repeat = f.repeatCombo->currentData().toInt();
    if (repeat == kRepeatDaily)
        flags |= SCHF_DAILY;
    else if (repeat == kRepeatWeekly)
        flags |= SCHF_WEEKLY;
}

bool CScheduleEditDlg::ReadEventType(ScheduleEntry& r, uint32_t& flags)
{
    const Ui::CScheduleEditDlg& f = *form_;
    // Starting from the stored entry keeps the network, stream and service ids, which the form
    // shows but nothing parses back.
    r = entry_;
    uint16_t eventId = 0;
    if (!ParseEventIdText(f.eventIdEdit->text().toStdString(), &eventId))
        return false;
    r.EventID = eventId;
    // The runner looks the event up afresh.
    r.EventKind = 0;
    r.EventVersion = 0;
    // A start date of 0 also reads as unknown to this dialog: until it is filled in again, the
    // pickers show "指定なし" and conversion is disabled.
    r.StartDateMJD = 0;
    r.StartTimeSec = 0;
    r.RecordSec = 0;
    r.EnableServiceID = Field(f.serviceIdEdit, kEnableServiceIdMax);
    flags = SCHF_EVENT;
    if (f.serviceCheck->isChecked())
        flags |= SCHF_SERVICE;
    return true;
}

void CScheduleEditDlg::accept()
{
    Ui::CScheduleEditDlg& f = *form_;
    if (f.typeCombo->currentIndex() < 0)
        return;
    const int type = f.typeCombo->currentData().toInt();
    ScheduleEntry r;
    uint32_t flags = 0;
    if (type == kEventType) {
        // Returning without QDialog::accept keeps the dialog open, with the refused id selected
        // for retyping.
        if (!ReadEventType(r, flags)) {
            f.eventIdEdit->setFocus();
            f.eventIdEdit->selectAll();
            return;
        }
    } else if (type == kDateType) {
        ReadDateType(r, flags);
    } else {
        return;
    }
    r.Dir = Field(f.dirEdit, kPathTextMax);
    r.File = Field(f.fileEdit, kPathTextMax);
    r.Ext = Field(f.extEdit, kPathTextMax);
    // A null result means that the path fields passed. They are checked even when the file box is
    // off, since they are stored in either case.
    if (const char* problem = CheckReservationPath(r)) {
        ui_->ShowError(problem, "");
        return;
    }
    if (f.fileCheck->isChecked())
        flags |= SCHF_FILE;
    // Replaces the flags instead of adding to them: ReadEventType copied the old ones along with
    // the entry, and state bits must not survive an edit.
    r.Flag = flags;
    entry_ = r;
    QDialog::accept();
}

}  // namespace torvex
