#pragma once
#include <string>
#include <vector>

#include "schedule/ScheduleEntry.h"

namespace torvex {

// The four column texts of one row of the schedule window's list.
struct ScheduleRow {
    std::string type;      // タイプ, with the state label
    std::string start;     // 開始日時
    std::string duration;  // 録画時間
    std::string detail;    // 詳細
};

// Everything the schedule window shows of the lists.
struct ScheduleListView {
    std::string pendingRadio;   // 録画予約(N件)
    std::string finishedRadio;  // 録画終了(N件)
    std::vector<ScheduleRow> rows;
};

ScheduleRow MakeScheduleRow(const ScheduleEntry& entry);
// The label a state adds to the type column; empty for states without one.
const char* StateLabel(uint32_t state);
// "開始遅れ 2分", "終了早まり 30秒", both, or empty for a whole recording.
std::string TimingNote(const ScheduleEntry& entry);
std::string PendingRadioText(size_t count);
std::string FinishedRadioText(size_t count);

}  // namespace torvex
