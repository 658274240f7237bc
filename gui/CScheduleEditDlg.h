#pragma once
#include <QDialog>
#include <memory>

#include "schedule/ScheduleEntry.h"

#include "gui/QtUiServices.h"

namespace Ui {
class CScheduleEditDlg;
}

namespace torvex {

class CDTV_Base;

// "録画予約編集": fills in one reservation. It opens with entry and, when it
// ends with OK, leaves the result in entry (state cleared); Cancel and the
// window frame leave entry as it was. An OK that the checks refuse keeps the
// dialog open.
class CScheduleEditDlg : public QDialog {
    Q_OBJECT

public:
    // Items of the type and after-the-end combos, by their item data.
    enum Type { kDateType = 0, kEventType = 1 };
    enum Repeat { kRepeatNone = 0, kRepeatDaily = 1, kRepeatWeekly = 2 };

    // device may be null (no channel selection).
    CScheduleEditDlg(ScheduleEntry& entry, CDTV_Base* device, UiServices& ui, QWidget* parent = nullptr);
    ~CScheduleEditDlg() override;

    Ui::CScheduleEditDlg& Form() { return *form_; }

    // OK: the checks, then the result into the entry.
    void accept() override;

private:
    void Fill();
    void FillTimes(const ScheduleEntry& e);
    // The channel combo and the channel string of a date-type entry; the
    // entry's channel is selected when selectStored is true, else "なし".
    void FillChannels(const ScheduleEntry& e, bool selectStored);
    void FillEventType(const ScheduleEntry& e);
    void OnConvert();
    // The type's part of the result: times and channel of a date-type entry,
    // the event of an event-type one (false for an event id that is none).
    void ReadDateType(ScheduleEntry& r, uint32_t& flags) const;
    bool ReadEventType(ScheduleEntry& r, uint32_t& flags);
    bool HasCap(uint32_t cap) const;

    ScheduleEntry& entry_;
    CDTV_Base* device_;
    QtUiServices ownUi_;
    UiServices* ui_;
    std::unique_ptr<Ui::CScheduleEditDlg> form_;
};

}  // namespace torvex
