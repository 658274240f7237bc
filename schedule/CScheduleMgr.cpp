#include "schedule/CScheduleMgr.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "output/CRecFile.h"
#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/NumberRange.h"
#include "platform/Poster.h"
#include "base/StrPrintf.h"
#include "base/TextCodec.h"
#include "platform/UiServices.h"

namespace torvex {

namespace {

const char kOverlapText[] = "録画予約時間が重複しています。\n重複予約を強行しますか？";
const char kOverlapCaption[] = "録画予約";
const char kMainSection[] = "Torvex_Schedule";
const char kFileCaption[] = "torvex";

std::string LoadFailedText(const std::string& path, const std::string& why)
{
    return "予約ファイルを読み込めません。\n" + path + "\n(" + why + ")\n予約なしで続けます。このファイルは上書きしません。";
}

std::string SaveFailedText(const std::string& path, const std::string& why)
{
    return "予約ファイルを保存できません。\n" + path + "\n(" + why + ")";
}

std::string SkippedText(const std::string& path, uint32_t count)
{
    return "予約ファイルの " + std::to_string(count) + " 件は開始日時が範囲外のため読み飛ばしました。\n" + path;
}

std::string HeldText(const std::string& path)
{
    return "予約ファイルは読み込めなかったため上書きしません。\n" + path + "\nこの実行で加えた予約は保存されません。";
}

// A start the calendar helpers can hold: day numbers are 16-bit wherever they
// come from (the broadcast's MJD field, the date conversion), seconds lie
// within one day.
bool StartInRange(const ScheduleEntry& e) { return e.StartDateMJD <= 0xFFFF && e.StartTimeSec < 86400; }

// The schedule sections of a file: "Schedule_<n>" for 1 <= n <= count, with n
// written as "%d" writes it. Collected from the sections that are there, so
// that a huge ScheduleNum costs nothing.
std::vector<int> ScheduleSections(const IniFile& ini, int count)
{
    std::set<int> numbers;
    const std::string prefix = "schedule_";
    for (const std::string& name : ini.SectionNames()) {
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10)
            continue;
        std::string head = name.substr(0, prefix.size());
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string digits = name.substr(prefix.size());
        if (head != prefix || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        long long n = std::stoll(digits);
        if (n >= 1 && n <= count)
            numbers.insert(static_cast<int>(n));
    }
    return std::vector<int>(numbers.begin(), numbers.end());
}

int32_t ReadMargin(const IniFile& ini, const std::string& section, const char* key)
{
    const int v = ini.GetInt(section, key, kMarginDefault);
    return v < 0 ? kMarginDefault : std::min(v, kMarginMax);
}

ScheduleEntry ReadEntry(const IniFile& ini, const std::string& section, uint32_t flag)
{
    ScheduleEntry e;
    // A stored state means nothing after a restart.
    e.Flag = flag & ~SCHS_MASK;
    auto u32 = [&](const char* key) { return static_cast<uint32_t>(ini.GetInt(section, key, 0)); };
    // An id out of its 16 or 8 bits would otherwise be cut to some other,
    // valid-looking id and record the wrong service.
    auto ranged = [&](const char* key, int32_t max) {
        return ReadInRange(ini.GetString(section, key, ""), NumberRange{key, 0, max, 0});
    };
    e.StartDateMJD = u32("StartDateMJD");
    e.StartTimeSec = u32("StartTimeSec");
    // -1 stands for a duration not announced.
    e.RecordSec = static_cast<uint32_t>(ReadInRange(ini.GetString(section, "RecordSec", ""),
                                                    NumberRange{"RecordSec", -1, INT32_MAX, 0}));
    e.NetworkID = static_cast<uint16_t>(ranged("NetworkID", 0xFFFF));
    e.StreamID = static_cast<uint16_t>(ranged("StreamID", 0xFFFF));
    e.ServiceID = static_cast<uint16_t>(ranged("ServiceID", 0xFFFF));
    e.EventID = static_cast<uint16_t>(ranged("EventID", 0xFFFF));
    e.ChVal = static_cast<uint8_t>(ranged("ChVal", 0xFF));
    e.Dir = ini.GetString(section, "Dir", "", kPathTextMax);
    e.File = ini.GetString(section, "File", "", kPathTextMax);
    e.Ext = ini.GetString(section, "Ext", "", kPathTextMax);
    e.ChStr = ini.GetString(section, "ChStr", "", kChStrMax);
    e.EnableServiceID = ini.GetString(section, "EnableServiceID", "", kEnableServiceIdMax);
    // Margins are keys of their own: a file written before them, or one
    // read by a program that knows nothing of them, keeps its meaning.
    e.StartMarginSec = ReadMargin(ini, section, "StartMarginSec");
    e.EndMarginSec = ReadMargin(ini, section, "EndMarginSec");
    return e;
}

// A numeric line of an entry, cut where the 128-byte line buffer cut it.
constexpr size_t kIniLineSize = 128;

// A text value on one line: a line break in it would start keys of its own.
std::string TextLine(const char* key, const std::string& value)
{
    return std::string(key) + "=" + IniFile::OneLine(value) + "\n";
}

std::string EntryText(const ScheduleEntry& e, int number)
{
    // An event-type entry is stored without its times: after a restart it
    // looks its event up again.
    bool ev = IsEventType(e);
    uint32_t flag = e.Flag & ~SCHS_MASK;
    uint32_t mjd = ev ? 0 : e.StartDateMJD;
    uint32_t sec = ev ? 0 : e.StartTimeSec;
    uint32_t rec = ev ? 0 : e.RecordSec;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    if (!ev) {
        MJDtoYMD(mjd, &y, &mo, &d);
        int unused;
        SecToHMS(sec, &h, &mi, &unused);
    }
    int rh = 0, rm = 0, rs = 0;
    SecToHMS(rec, &rh, &rm, &rs);

    std::string t;
    t += StrPrintfCut(kIniLineSize, "[Schedule_%d]\n", number);
    t += StrPrintfCut(kIniLineSize, ";0x%08X\n", flag);
    t += StrPrintfCut(kIniLineSize, "Flag=%d\n", static_cast<int32_t>(flag));
    t += StrPrintfCut(kIniLineSize, ";Start=%04d/%02d/%02d %02d:%02d\n", y, mo, d, h, mi);
    t += StrPrintfCut(kIniLineSize, "StartDateMJD=%d\n", static_cast<int32_t>(mjd));
    t += StrPrintfCut(kIniLineSize, "StartTimeSec=%d\n", static_cast<int32_t>(sec));
    t += StrPrintfCut(kIniLineSize, ";Rec=%02d:%02d:%2d\n", rh, rm, rs);
    t += StrPrintfCut(kIniLineSize, "RecordSec=%d\n", static_cast<int32_t>(rec));
    t += StrPrintfCut(kIniLineSize, "NetworkID=%d\n", e.NetworkID);
    t += StrPrintfCut(kIniLineSize, "StreamID=%d\n", e.StreamID);
    t += StrPrintfCut(kIniLineSize, "ServiceID=%d\n", e.ServiceID);
    t += StrPrintfCut(kIniLineSize, "EventID=%d\n", e.EventID);
    t += TextLine("Dir", e.Dir);
    t += TextLine("File", e.File);
    t += TextLine("Ext", e.Ext);
    t += StrPrintfCut(kIniLineSize, "ChVal=%d\n", e.ChVal);
    t += TextLine("ChStr", e.ChStr);
    t += TextLine("EnableServiceID", e.EnableServiceID);
    if (e.StartMarginSec >= 0)
        t += StrPrintfCut(kIniLineSize, "StartMarginSec=%d\n", e.StartMarginSec);
    if (e.EndMarginSec >= 0)
        t += StrPrintfCut(kIniLineSize, "EndMarginSec=%d\n", e.EndMarginSec);
    t += "\n";
    return t;
}

// Text mode of the original: every "\n" is written as CR LF.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

CScheduleMgr::CScheduleMgr(CDTV_Base* device, UiServices& ui, Poster& poster)
    : device_(device), ui_(ui), poster_(poster), self_(std::make_shared<CScheduleMgr*>(this))
{
}

CScheduleMgr::~CScheduleMgr()
{
    Lock lock(lock_);
    if (run_ && run_->recorder) {
        run_->recorder->Close();
        FinishLog("中断", "the program ended during the recording");
    }
    ReleaseRun();
}

void CScheduleMgr::SetDevice(CDTV_Base* device)
{
    Lock lock(lock_);
    device_ = device;
}

int CScheduleMgr::LoadSchedule(const char* path)
{
    std::string message;
    bool held = false;
    {
        Lock lock(lock_);
        if (path)
            iniPath_ = path;
        if (iniPath_.empty())
            return 1;
        pending_.clear();
        fileHeld_ = false;
        fileError_.clear();
        skippedOnLoad_ = 0;
        IniFile ini;
        const IniFile::LoadResult result = ini.Load(iniPath_);
        if (result == IniFile::LoadResult::Failed)
            fileError_ = ini.LoadError();
        else if (result == IniFile::LoadResult::Loaded)
            ReadPending(ini);
        if (!fileError_.empty()) {
            fileHeld_ = true;
            message = LoadFailedText(iniPath_, fileError_);
        } else if (skippedOnLoad_) {
            message = SkippedText(iniPath_, skippedOnLoad_);
        }
        held = fileHeld_;
        SortPending();
        PostRefresh();
    }
    // Shown without the lock, as every question of the manager is.
    if (!message.empty())
        ui_.ShowMessage(message, kFileCaption);
    return held ? 0 : 1;
}

void CScheduleMgr::ReadPending(const IniFile& ini)
{
    // Without its count not one entry would be read, and the next save
    // would replace them all with an empty list.
    if (!ini.HasKey(kMainSection, "ScheduleNum") && !ScheduleSections(ini, INT32_MAX).empty()) {
        fileError_ = "[Schedule_n] sections without ScheduleNum in [Torvex_Schedule]";
        return;
    }
    int count = ini.GetInt(kMainSection, "ScheduleNum", 0);
    for (int number : ScheduleSections(ini, count)) {
        std::string section = "Schedule_" + std::to_string(number);
        uint32_t flag = static_cast<uint32_t>(ini.GetInt(section, "Flag", 0));
        if (flag == 0)
            continue;
        ScheduleEntry e = ReadEntry(ini, section, flag);
        if (StartInRange(e))
            pending_.push_back(e);
        else
            ++skippedOnLoad_;
    }
}

int CScheduleMgr::SaveSchedule(const char* path)
{
    std::string message;
    int saved = 0;
    {
        Lock lock(lock_);
        if (path && iniPath_ != path) {
            iniPath_ = path;
            fileHeld_ = false;  // another file than the one that could not be read
        }
        if (iniPath_.empty())
            return 0;
        if (fileHeld_) {
            fileError_ = "not written: the file could not be read at start";
            // Nothing of this run is lost when the list is empty.
            if (!pending_.empty())
                message = HeldText(iniPath_);
        } else {
            std::string text =
                "[Torvex_Schedule]\n" + StrPrintfCut(kIniLineSize, "ScheduleNum=%d\n\n", static_cast<int>(pending_.size()));
            for (size_t i = 0; i < pending_.size(); ++i)
                text += EntryText(pending_[i], static_cast<int>(i + 1));
            // The old list stays whole until the new one is on disk.
            std::string why;
            saved = ReplaceFileContents(iniPath_, WithCrLf(text), &why) ? 1 : 0;
            fileError_ = saved ? std::string() : why;
            if (!saved)
                message = SaveFailedText(iniPath_, why);
        }
    }
    if (!message.empty())
        ui_.ShowMessage(message, kFileCaption);
    return saved;
}

std::string CScheduleMgr::GetFileError()
{
    Lock lock(lock_);
    return fileError_;
}

uint32_t CScheduleMgr::GetSkippedOnLoad()
{
    Lock lock(lock_);
    return skippedOnLoad_;
}

std::string CScheduleMgr::GetIniPath()
{
    Lock lock(lock_);
    return iniPath_;
}

void CScheduleMgr::SetDefaultFolder(const std::string& folder)
{
    Lock lock(lock_);
    defaultFolder_ = CutUtf8(folder, kPathTextMax);
}

std::string CScheduleMgr::GetDefaultFolder()
{
    Lock lock(lock_);
    return defaultFolder_;
}

int CScheduleMgr::FindOverlap(const ScheduleEntry& entry, int skip) const
{
    for (size_t i = 0; i < pending_.size(); ++i) {
        const ScheduleEntry& other = pending_[i];
        if (static_cast<int>(i) == skip || !HasTimedStart(other))
            continue;
        // The few seconds every recording has always begun early are no
        // overlap; margins beyond them are.
        if (SpansOverlap(entry, other, std::max(options_.startMarginSec - kStandardStartMargin, 0),
                         options_.endMarginSec))
            return static_cast<int>(i);
    }
    return -1;
}

int CScheduleMgr::CheckOverlap(const ScheduleEntry& entry, int skip)
{
    if (!IsDateType(entry))
        return 1;
    {
        Lock lock(lock_);
        if (FindOverlap(entry, skip) < 0)
            return 1;
    }
    return ui_.AskYesNo(kOverlapText, kOverlapCaption) ? 1 : 0;
}

int CScheduleMgr::PutEntry(const ScheduleEntry& entry, int index)
{
    if (index < -1)
        return 0;
    ScheduleEntry target;
    {
        Lock lock(lock_);
        if (index >= static_cast<int>(pending_.size()))
            return 0;
        if (index >= 0)
            target = pending_[static_cast<size_t>(index)];
    }
    if (!CheckOverlap(entry, index))
        return 0;

    Lock lock(lock_);
    if (index >= 0) {
        // The runner may have changed the list while the question was open:
        // replace the entry that was asked about, wherever it is now.
        auto at = std::find(pending_.begin(), pending_.end(), target);
        if (at == pending_.end())
            return 0;
        index = static_cast<int>(at - pending_.begin());
    }
    StoreEntry(entry, index);
    return 1;
}

void CScheduleMgr::StoreEntry(const ScheduleEntry& entry, int index)
{
    if (index < 0) {
        pending_.push_back(entry);
    } else {
        // An edit of the entry that is prepared but not yet recording takes
        // it out of preparation; the next tick prepares it afresh. Kept, the
        // run would end the edited entry at the old time unrecorded.
        ScheduleEntry& old = pending_[static_cast<size_t>(index)];
        if (run_ && !run_->recorder && RunMatches(old) && GetState(entry) != SCHS_PREPARING)
            ReleaseRun();
        old = entry;
    }
    SortPending();
    PostRefresh();
}

void CScheduleMgr::SortPending() { std::sort(pending_.begin(), pending_.end(), EntryLess); }

int CScheduleMgr::FinishEntry(uint32_t outcome, int index)
{
    Lock lock(lock_);
    if (index < 0 || index >= static_cast<int>(pending_.size()) || IsEntryBusy(index))
        return 0;
    ScheduleEntry copy = pending_[static_cast<size_t>(index)];
    if (outcome == SCHS_ENDED || outcome == SCHS_ERROR) {
        ScheduleEntry done = copy;
        SetState(done, outcome);
        finished_.push_back(done);
    }
    // A prepared run made from this entry has nothing recorded yet; it would
    // otherwise linger and hold up every later entry.
    if (run_ && !run_->recorder && RunMatches(copy))
        ReleaseRun();
    pending_.erase(pending_.begin() + index);
    AddRepeat(copy);
    PostRefresh();
    return 1;
}

void CScheduleMgr::AddRepeat(ScheduleEntry entry)
{
    int64_t step = (entry.Flag & SCHF_DAILY) ? 86400 : (entry.Flag & SCHF_WEEKLY) ? 604800 : 0;
    if (!step)
        return;
    SetState(entry, SCHS_NONE);
    ClearOutcome(entry);
    MjdTime start = StartTime(entry);
    MjdTimeAdd(&start, step);
    entry.StartDateMJD = start.mjd;
    entry.StartTimeSec = start.seconds;
    if (!IsDateType(entry) || FindOverlap(entry, -1) < 0) {
        StoreEntry(entry, -1);
        return;
    }
    // The question must not be open while the lock is held, and the lock may
    // be held several times over here (the runner's tick): ask later.
    std::weak_ptr<CScheduleMgr*> weak = self_;
    poster_.Post([weak, entry] {
        if (auto self = weak.lock())
            (*self)->PutEntry(entry, -1);
    });
}

int CScheduleMgr::IsEntryBusy(int index)
{
    Lock lock(lock_);
    if (index < 0 || index >= static_cast<int>(pending_.size()) || !run_)
        return 0;
    uint32_t state = GetState(run_->entry);
    if (state != SCHS_PREPARING && state != SCHS_RECORDING)
        return 0;
    const ScheduleEntry& e = pending_[static_cast<size_t>(index)];
    if (!RunMatches(e))
        return 0;
    // A recording ended early by Delete has a duration of 0 until the next
    // tick stops it; it is still busy, or a second Delete would remove the
    // entry and leave its recording running with nothing to end it.
    bool endedEarly = state == SCHS_RECORDING && run_->entry.RecordSec == 0;
    return run_->entry.RecordSec == e.RecordSec || endedEarly;
}

bool CScheduleMgr::RunMatches(const ScheduleEntry& entry) const
{
    return run_ && IsSameReservation(run_->entry, entry);
}

void CScheduleMgr::ClearFinished()
{
    Lock lock(lock_);
    finished_.clear();
    PostRefresh();
}

int CScheduleMgr::DeleteEntry(int index)
{
    Lock lock(lock_);
    if (IsEntryBusy(index)) {
        run_->entry.RecordSec = 0;
        return 1;
    }
    return FinishEntry(SCH_REMOVE, index);
}

std::vector<ScheduleEntry> CScheduleMgr::GetPending()
{
    Lock lock(lock_);
    return pending_;
}

std::vector<ScheduleEntry> CScheduleMgr::GetFinished()
{
    Lock lock(lock_);
    return finished_;
}

ScheduleListView CScheduleMgr::BuildList(bool finishedView)
{
    Lock lock(lock_);
    ScheduleListView view;
    view.pendingRadio = PendingRadioText(pending_.size());
    view.finishedRadio = FinishedRadioText(finished_.size());
    for (const ScheduleEntry& e : finishedView ? finished_ : pending_)
        view.rows.push_back(MakeScheduleRow(e));
    return view;
}

void CScheduleMgr::SetRefreshProc(ScheduleRefreshProc proc, void* user)
{
    Lock lock(lock_);
    refreshProc_ = proc;
    refreshUser_ = user;
}

void CScheduleMgr::PostRefresh()
{
    std::weak_ptr<CScheduleMgr*> weak = self_;
    poster_.Post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        CScheduleMgr* mgr = *self;
        ScheduleRefreshProc proc;
        void* user;
        {
            Lock lock(mgr->lock_);
            proc = mgr->refreshProc_;
            user = mgr->refreshUser_;
        }
        if (proc)
            proc(user);
    });
}

int CScheduleMgr::HeadIndex() const
{
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (IsDateType(pending_[i]) || IsEventType(pending_[i]))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace torvex
