/*
 * Turns a schedule entry into the texts of one list row, and entry counts into the two radio
 * captions. MakeScheduleRow calls one helper per column, and these work from the entry alone
 * without shared state. The type column asks TimingNote first and falls back to StateLabel only
 * when that note is empty.
 */
#include "schedule/ScheduleRows.h"

#include "base/MjdTime.h"
#include "base/StrPrintf.h"
#include "schedule/ScheduleRun.h"

namespace torvex {

namespace {

// A row's texts are cut where the list's fixed buffer cut them.
constexpr size_t kRowTextSize = 512;

// Minutes are rounded down: 59 stays "59秒", while 119 becomes "1分".
std::string SpanText(uint32_t seconds)
{
    return seconds < 60 ? StrPrintfCut(kRowTextSize, "%u秒", seconds) : StrPrintfCut(kRowTextSize, "%u分", seconds / 60);
}

std::string TypeText(const ScheduleEntry& e)
{
    std::string text = IsDateType(e) ? "日付" : IsEventType(e) ? "イベント" : "";
    const uint32_t state = GetState(e);
    const std::string timing = TimingNote(e);
    // A timing note takes the place of the state label; SCHS_ERROR then reads エラー and any other
    // state 終了.
    if (timing.empty())
        return text + StateLabel(state);
    // A recording that missed part of its programme must not look whole.
    return text + "[ " + (state == SCHS_ERROR ? "エラー" : "終了") + "(" + timing + ") ]";
}

std::string StartText(const ScheduleEntry& e)
{
    // Day 0 marks a start that is not known yet, so the IDs identify the event instead.
    if (e.StartDateMJD == 0)
        return StrPrintfCut(kRowTextSize, "不明(ID=%04X:%04X:%04X:%04X)", e.NetworkID, e.StreamID, e.ServiceID, e.EventID);
    int y, mo, d, h, mi, s;
    MJDtoYMD(e.StartDateMJD, &y, &mo, &d);
    SecToHMS(e.StartTimeSec, &h, &mi, &s);
    // MJD 0 was a Wednesday, so WeekdayNames has to begin with that day: 60000 % 7 is 3, a
    // Saturday.
    return StrPrintfCut(kRowTextSize, "%04d年%02d月%02d日(%s) %02d時%02d分%02d秒", y, mo, d, WeekdayNames[e.StartDateMJD % 7], h, mi, s);
}

std::string DurationText(const ScheduleEntry& e)
{
    // Tested before the start, so an entry lacking both shows 未定 rather than 不明.
    if (e.RecordSec == SCH_UNDETERMINED)
        return "未定";
    if (e.StartDateMJD == 0)
        return "不明";
    int h, m, s;
    SecToHMS(e.RecordSec, &h, &m, &s);
    return StrPrintfCut(kRowTextSize, "%02d 時間 %02d 分 %02d 秒", h, m, s);
}

std::string DetailText(const ScheduleEntry& e)
{
    std::string text;
    if (e.Flag & SCHF_DAILY)
        text += "[毎日]";
    if (e.Flag & SCHF_WEEKLY)
        text += "[毎週]";
    if (e.Flag & SCHF_CHVAL)
        text += StrPrintfCut(kRowTextSize, "[チャンネル設定=%d]", e.ChVal);
    if (e.Flag & SCHF_CHSTR)
        text += "[チャンネル文字列=" + e.ChStr + "]";
    if (e.Flag & SCHF_SERVICE)
        text += "[サービスID=" + e.EnableServiceID + "]";
    if (e.Flag & SCHF_FILE)
        text += "[ファイル名指定]";
    // One margin set is enough to show both. With the start at -1 and the end at 10, the text
    // reads 前5秒 後10秒.
    if (e.StartMarginSec >= 0 || e.EndMarginSec >= 0)
        text += StrPrintfCut(kRowTextSize, "[マージン 前%d秒 後%d秒]", e.StartMarginSec < 0 ? kStandardStartMargin : e.StartMarginSec,
                       e.EndMarginSec < 0 ? 0 : e.EndMarginSec);
    // Negative means no count exists; a count of 0 is still shown.
    if (e.PacketErrors >= 0)
        text += StrPrintfCut(kRowTextSize, "[エラー %lld件]", static_cast<long long>(e.PacketErrors));
    if (!e.Reason.empty())
        text += "[" + e.Reason + "]";
    return text;
}

}  // namespace

std::string TimingNote(const ScheduleEntry& e)
{
    std::string note;
    if (e.LateStartSec > 0)
        note += "開始遅れ " + SpanText(e.LateStartSec);
    // The space is added only after a late start: 120 and 30 give "開始遅れ 2分 終了早まり 30秒".
    if (e.EarlyEndSec > 0)
        note += (note.empty() ? "" : " ") + std::string("終了早まり ") + SpanText(e.EarlyEndSec);
    return note;
}

const char* StateLabel(uint32_t state)
{
    switch (state) {
    case SCHS_PREPARING: return "[ 録画準備中 ]";
    case SCHS_RECORDING: return "[ 録画中 ]";
    case SCHS_ENDED: return "[ 終了 ]";
    case SCHS_ERROR: return "[ エラー ]";
    case SCHS_INVALID: return "[ 無効 ]";
    case SCHS_CANCELLED: return "[ キャンセル ]";
    default: return "";
    }
}

ScheduleRow MakeScheduleRow(const ScheduleEntry& entry)
{
    return ScheduleRow{TypeText(entry), StartText(entry), DurationText(entry), DetailText(entry)};
}

std::string PendingRadioText(size_t count) { return StrPrintfCut(kRowTextSize, "録画予約(%zu件)", count); }
std::string FinishedRadioText(size_t count) { return StrPrintfCut(kRowTextSize, "録画終了(%zu件)", count); }

}  // namespace torvex
