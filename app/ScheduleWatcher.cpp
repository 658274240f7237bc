/*
 * Compares each snapshot of the schedule with what earlier calls remembered and returns the
 * differences as notices. Update reports new finished entries first, then looks at the current
 * run; Finished words each result from the remembered path and flags. Those flags hold only what
 * was seen at the moments Update was called.
 */
#include "app/ScheduleWatcher.h"

#include <filesystem>

namespace torvex {

namespace {

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::vector<ScheduleNotice> ScheduleWatcher::Update(const State& state, const std::string& stopReason)
{
    std::vector<ScheduleNotice> notices;
    // What was finished before the first look is history, not news.
    if (!primed_) {
        primed_ = true;
        finishedSeen_ = state.finished.size();
    }
    if (state.finished.size() < finishedSeen_)
        finishedSeen_ = 0;  // the finished list was cleared
    // This comes before the current run is looked at, because Finished still needs the path and
    // flags of the run that ended.
    for (size_t i = finishedSeen_; i < state.finished.size(); ++i)
        notices.push_back(Finished(state.finished[i], stopReason));
    finishedSeen_ = state.finished.size();
    // If another run is already active, the memory is left alone here and the path comparison
    // below resets it.
    if (!notices.empty() && !state.running) {
        sawRecording_ = false;
        sawPrepared_ = false;
        lastPath_.clear();
    }

    if (state.running) {
        const uint32_t s = GetState(state.run);
        if (state.runPath != lastPath_) {
            sawRecording_ = false;
            sawPrepared_ = false;
            lastPath_ = state.runPath;
        }
        if (s == SCHS_PREPARING)
            sawPrepared_ = true;
        if (s == SCHS_RECORDING && !sawRecording_) {
            sawRecording_ = true;
            notices.push_back({"予約録画を開始しました", FileName(state.runPath), false});
        }
    }
    return notices;
}

ScheduleNotice ScheduleWatcher::Finished(const ScheduleEntry& e, const std::string& stopReason) const
{
    const std::string file = !lastPath_.empty() ? FileName(lastPath_) : !e.File.empty() ? e.File + e.Ext : e.EventName;
    if (GetState(e) == SCHS_ENDED)
        return {"予約録画が終了しました", file, false};
    std::string reason = stopReason;
    // A reason from the caller wins; otherwise the furthest stage seen decides, so recording is
    // tested before preparing.
    if (reason.empty()) {
        if (sawRecording_)
            reason = "録画ファイルが失われました";
        else if (sawPrepared_)
            reason = "録画ファイルを作成できませんでした";
        else
            reason = "開始時刻に受信していませんでした";
    }
    return {"予約録画に失敗しました", file + "\n" + reason, true};
}

}  // namespace torvex
