// torvex-cli schedule: the recording schedule without a window. list, add and
// remove edit schedule.ini as the schedule window would; run receives from a
// device and records what is scheduled, as the main window does while
// connected.
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/LiveSource.h"
#include "cli/StatusLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "base/MjdTime.h"
#include "platform/ManualPoster.h"
#include "base/TextCodec.h"
#include "platform/Terminal.h"
#include "platform/Tick.h"
#include "platform/UiServices.h"
#include "schedule/CScheduleMgr.h"
#include "schedule/ScheduleReservation.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"

namespace torvex {

namespace {

const char kCommand[] = "schedule";

void Fail(const std::string& text) { std::fprintf(stderr, "torvex-cli schedule: %s\n", text.c_str()); }

// Questions on the terminal; --yes answers them all with yes, and without a
// terminal answer (end of input) the answer is no.
class TerminalUi : public UiServices {
public:
    explicit TerminalUi(bool assumeYes) : assumeYes_(assumeYes) {}
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), EscapeControls(text, true).c_str());
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s [y/N] ", caption.c_str(), EscapeControls(text, true).c_str());
        // The question is printed even with --yes, followed by the answer given for the user, so
        // the output still shows what was agreed to.
        if (assumeYes_) {
            std::fprintf(stderr, "y\n");
            return true;
        }
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            // No Enter was typed at end of input, so the prompt's line is ended here.
            std::fprintf(stderr, "\n");
            return false;
        }
        // The match is exact: "Yes", "YES" or "y" with a space after it count as no.
        return answer == "y" || answer == "Y" || answer == "yes";
    }
    // There is no dialog to offer here, so both choosers report that nothing was chosen and leave
    // the caller's string alone.
    bool ChooseSaveFile(std::string&) override { return false; }
    bool BrowseFolder(std::string&) override { return false; }

private:
    bool assumeYes_;
};

// The command line as typed. Values stay text until the action that uses them parses them, and an
// empty string means the option was not given.
struct Options {
    std::string ini;  // empty: schedule.ini in the configuration folder
    std::string dir;
    std::string date;
    std::string duration;
    std::string service;
    std::string event;
    std::string startMargin;
    std::string endMargin;
    std::string maxWait;
    std::string until;
    bool noErrorLog = false;
    bool daily = false;
    bool weekly = false;
    bool yes = false;
    bool systemTime = false;
    bool untilDone = false;
    std::vector<std::string> positional;
};

// Sorts the arguments after the action name into options and positionals. It does not check
// whether an option suits the action. A repeated option keeps its last value, and the first error
// ends the parse with a message already printed.
bool TakeOptions(const std::vector<std::string>& args, Options& o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options that take a value map to the field that receives it, so the code below fetches
        // the value in one place. A new option of this kind needs only a line here and a field in
        // Options.
        std::string* value = a == "--ini" ? &o.ini
                             : a == "--dir" ? &o.dir
                             : a == "--date" ? &o.date
                             : a == "--duration" ? &o.duration
                             : a == "--service" ? &o.service
                             : a == "--event" ? &o.event
                             : a == "--start-margin" ? &o.startMargin
                             : a == "--end-margin" ? &o.endMargin
                             : a == "--max-wait" ? &o.maxWait
                             : a == "--until" ? &o.until
                                              : nullptr;
        if (value) {
            // The next argument is taken whatever it looks like, so "--dir --yes" makes "--yes"
            // the folder.
            if (i + 1 >= args.size()) {
                Fail("option '" + a + "' needs a value");
                return false;
            }
            *value = args[++i];
        } else if (a == "--daily") {
            o.daily = true;
        } else if (a == "--weekly") {
            o.weekly = true;
        } else if (a == "--yes") {
            o.yes = true;
        } else if (a == "--system-time") {
            o.systemTime = true;
        } else if (a == "--until-done") {
            o.untilDone = true;
        } else if (a == "--no-error-log") {
            o.noErrorLog = true;
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option '" + a + "'");
            return false;
        } else {
            // A lone "-" lands here too, because the unknown-option test needs at least two
            // characters.
            o.positional.push_back(a);
        }
    }
    return true;
}

// A whole number in decimal or 0x hexadecimal, at most max.
std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t max)
{
    // strtoull would accept a sign and wrap "-1" round to a huge number, so signs are refused
    // first. Twelve characters cannot overflow 64 bits, which leaves the comparison with max as
    // the range check.
    if (text.empty() || text.size() > 12 || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Anything left after the number makes it invalid: "0x1F" gives 31, but "12x" stops at the x
    // and is refused.
    if (!end || *end || v > max)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", a real calendar date that
// the broadcast's 16-bit day number can hold; beyond, when given, is set for a
// real date past that range.
std::optional<MjdTime> ParseDate(const std::string& text, bool* beyond = nullptr)
{
    // Only the seconds need a starting value: the short form leaves them unread, while the other
    // five are set whenever the count below is accepted.
    int y, mo, d, h, mi, s = 0;
    char tail;
    // The count tells the forms apart: 5 is without seconds, 6 is with them, and 7 means tail
    // caught a character after the seconds, which is refused.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n != 5 && n != 6)
        return std::nullopt;
    if (y < 1900 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
        mi < 0 || s < 0)
        return std::nullopt;
    // The time of day becomes seconds since midnight: 20:30 gives 20 * 3600 + 30 * 60 = 73800.
    MjdTime t{static_cast<uint32_t>(YMDtoMJD(y, mo, d)), static_cast<uint32_t>(h * 3600 + mi * 60 + s)};
    int ry, rm, rd;
    // Converting the day number back shows whether it still names the date that was typed. A day
    // the month does not have comes back as a different date.
    MJDtoYMD(t.mjd, &ry, &rm, &rd);
    if (ry != y || rm != mo || rd != d) {  // 2026-02-30 and the like, or a day past the range
        // The calendar check separates the two reasons for a mismatch: a real date past the range
        // sets beyond to true, an impossible one sets it to false. The earlier returns leave
        // beyond untouched, so the caller has to initialise it.
        if (beyond)
            *beyond = std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                                  std::chrono::day(static_cast<unsigned>(d)))
                          .ok();
        return std::nullopt;
    }
    return t;
}

// "90", "90s", "30m", "2h", "1h30m": seconds, above 0.
std::optional<uint32_t> ParseDuration(const std::string& text)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    // part holds the number being read and total the finished parts. "1h30m" adds 1 * 3600 and
    // then 30 * 60, giving 5400.
    uint64_t total = 0, part = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            part = part * 10 + static_cast<uint64_t>(c - '0');
            digits = true;
            continue;
        }
        uint64_t unit = c == 'h' ? 3600 : c == 'm' ? 60 : c == 's' ? 1 : 0;
        // An unknown letter is refused, and so is a unit with no digits before it, as in "h" or
        // "1hm".
        if (!unit || !digits)
            return std::nullopt;
        total += part * unit;
        part = 0;
        digits = false;
    }
    // Digits without a unit at the end count as seconds: "90" is 90, and "1h30" is 3630.
    total += part;
    // SCH_UNDETERMINED and larger values are refused, so a typed duration cannot be mistaken for
    // that marker.
    if (total == 0 || total >= SCH_UNDETERMINED)
        return std::nullopt;
    return static_cast<uint32_t>(total);
}

// The error_code overload does not throw when the current folder cannot be read; "." then stands
// in for it.
std::string CurrentFolder()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string(".") : p.string();
}

// Prints the pending list and then the finished one, each numbered from 1. Remove counts in the
// pending list only, so a number from the finished list does not identify an entry there.
void PrintView(CScheduleMgr& mgr)
{
    for (bool finished : {false, true}) {
        ScheduleListView view = mgr.BuildList(finished);
        std::printf("%s\n", finished ? view.finishedRadio.c_str() : view.pendingRadio.c_str());
        for (size_t i = 0; i < view.rows.size(); ++i) {
            const ScheduleRow& r = view.rows[i];
            std::printf("%3zu  %s  %s  %s  %s\n", i + 1, r.type.c_str(), r.start.c_str(), r.duration.c_str(),
                        EscapeControls(r.detail).c_str());
        }
    }
}

// A manager on the given schedule.ini, as the main window sets it up. The
// manager says on stderr (through the terminal's message box) when the file
// cannot be read or written; an action then ends with kExitInput (one that
// could not read the file leaves it untouched) or kExitOutput.
struct Schedule {
    // mgr is built with references to ui and poster, so both must be declared before it. Members
    // are built in this order and destroyed in reverse, which keeps the two alive for the
    // manager's whole life.
    TerminalUi ui;
    ManualPoster poster;
    CScheduleMgr mgr{nullptr, ui, poster};
    bool loaded = false;

    Schedule(const Options& o) : ui(o.yes)
    {
        // The constructor cannot return a status, so each action tests loaded before it does
        // anything else with the manager. Going on after a failed load could end in Save writing
        // over a file that was never read.
        loaded = mgr.LoadSchedule(o.ini.c_str()) != 0;
        mgr.SetDefaultFolder(CurrentFolder());
    }
    // The posted calls (list refreshes, a repeat's question) run here, as
    // the window's message loop would run them.
    void Settle() { poster.Drain(); }
    // Posted calls run before the write, so that what they change in the schedule is part of the
    // saved file.
    int Save()
    {
        Settle();
        return mgr.SaveSchedule(nullptr) ? kExitOk : kExitOutput;
    }
};

int List(const Options& o)
{
    Schedule s(o);
    if (!s.loaded)
        return kExitInput;
    // Posted calls run before printing, so the list shows their effect. Nothing is saved here.
    s.Settle();
    PrintView(s.mgr);
    return kExitOk;
}

// Builds the reservation for add, either from an event id pair or from a date and duration. Each
// failure prints its own message before returning nothing, so Add only has to return the status.
std::optional<ScheduleEntry> EntryFromOptions(const Options& o, const std::string& folder)
{
    const MjdTime now = GetLocalMjdTime();
    if (!o.event.empty()) {
        size_t colon = o.event.find(':');
        // Without a colon both ids stay empty and the test below refuses the text. "1024:0x1F"
        // gives service 1024 and event 31.
        auto sid = colon == std::string::npos ? std::nullopt : ParseNumber(o.event.substr(0, colon), 0xFFFF);
        auto eid = colon == std::string::npos ? std::nullopt : ParseNumber(o.event.substr(colon + 1), 0xFFFF);
        if (!sid || !eid || !o.date.empty() || !o.duration.empty() || !o.service.empty() || o.daily || o.weekly) {
            Fail("--event takes SID:EID and goes with --dir only");
            return std::nullopt;
        }
        return MakeEventReservation(folder, 0, 0, static_cast<uint16_t>(*sid), static_cast<uint16_t>(*eid), nullptr,
                                    now);
    }
    bool beyond = false;
    // Both values are parsed before either is judged, and beyond is looked at first. A real date
    // past the range would otherwise get the general usage message.
    auto start = ParseDate(o.date, &beyond);
    auto duration = ParseDuration(o.duration);
    if (beyond) {
        int y, m, d;
        // 0xFFFF is the largest 16-bit day number. Converting it gives the message the real limit
        // without a date written out here.
        MJDtoYMD(0xFFFF, &y, &m, &d);
        char last[16];
        std::snprintf(last, sizeof last, "%04d-%02d-%02d", y, m, d);
        Fail("'" + o.date + "' is past " + last + ", the last day a broadcast's date can name");
        return std::nullopt;
    }
    if (!start || !duration) {
        Fail("add needs --date \"YYYY-MM-DD HH:MM\" (a day the month has) and --duration like 30m, 1h30m or 90s, "
             "or --event SID:EID");
        return std::nullopt;
    }
    // The comparison uses this computer's clock, not the broadcast's time. The current second
    // itself is still accepted.
    if (start->mjd < now.mjd || (start->mjd == now.mjd && start->seconds < now.seconds)) {
        Fail("'" + o.date + "' is in the past");
        return std::nullopt;
    }
    std::optional<uint32_t> service;
    // An empty option leaves service unset. Otherwise the assignment inside the condition parses
    // it, and a bad number fails the test.
    if (!o.service.empty() && !(service = ParseNumber(o.service, 0xFFFF))) {
        Fail("bad service id '" + o.service + "'");
        return std::nullopt;
    }
    if (o.daily && o.weekly) {
        Fail("give --daily or --weekly, not both");
        return std::nullopt;
    }
    ScheduleEntry e = MakeTimeReservation(folder, 1, static_cast<uint16_t>(service.value_or(0)), &*start, *duration,
                                          nullptr, now);
    if (!service) {
        // Without --service the 0 passed above is only a placeholder. Clearing the flag and the
        // text keeps the entry from being tied to service 0.
        e.Flag &= ~SCHF_SERVICE;
        e.EnableServiceID.clear();
    }
    if (o.daily)
        e.Flag |= SCHF_DAILY;
    if (o.weekly)
        e.Flag |= SCHF_WEEKLY;
    return e;
}

// A margin in seconds, 0 to an hour; an empty text leaves the default.
bool TakeMargin(const std::string& text, const char* option, int32_t& margin)
{
    if (text.empty())
        return true;
    // ParseNumber refuses signs, so a negative margin fails here. margin changes only on success
    // and otherwise keeps the value the entry was made with.
    auto v = ParseNumber(text, kMarginMax);
    if (!v) {
        Fail(std::string(option) + " takes seconds from 0 to " + std::to_string(kMarginMax));
        return false;
    }
    margin = static_cast<int32_t>(*v);
    return true;
}

// Loads the schedule, builds and checks the new entry, and saves only after the manager has
// accepted it. Every earlier return leaves the file as it was.
int Add(const Options& o)
{
    if (!o.positional.empty()) {
        Fail("add takes no arguments besides its options");
        return kExitUsage;
    }
    Schedule s(o);
    if (!s.loaded)
        return kExitInput;
    const std::string folder = o.dir.empty() ? CurrentFolder() : o.dir;
    std::optional<ScheduleEntry> e = EntryFromOptions(o, folder);
    // The order matters: e is tested first, because both margin calls write into the entry it
    // holds.
    if (!e || !TakeMargin(o.startMargin, "--start-margin", e->StartMarginSec) ||
        !TakeMargin(o.endMargin, "--end-margin", e->EndMarginSec))
        return kExitUsage;
    // The checks of the reservation editor's OK button.
    if (e->Ext.size() + e->File.size() + e->Dir.size() > 258) {
        Fail("パス名が長すぎます");
        return kExitUsage;
    }
    std::error_code ec;
    // With the error_code overload, a folder that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::exists(e->Dir, ec)) {
        Fail("無効なパスです。");
        return kExitUsage;
    }
    if (!s.mgr.PutEntry(*e, -1)) {
        Fail("not reserved");
        return kExitInput;
    }
    return s.Save();
}

int Remove(const Options& o)
{
    // The limit keeps the number within an int for the cast below. 0 is refused separately,
    // because list starts at 1 and 0 would become index -1.
    auto n = o.positional.size() == 1 ? ParseNumber(o.positional[0], 0x7FFFFFFF) : std::nullopt;
    if (!n || *n == 0) {
        Fail("remove takes the number of a pending reservation, as list shows it");
        return kExitUsage;
    }
    Schedule s(o);
    if (!s.loaded)
        return kExitInput;
    // The list counts from 1 and the manager from 0, so "3" deletes index 2.
    if (!s.mgr.DeleteEntry(static_cast<int>(*n) - 1)) {
        Fail("no pending reservation " + o.positional[0]);
        return kExitInput;
    }
    return s.Save();
}

// What the main window's dispatcher and status refresh do for the schedule.
struct RunContext {
    CScheduleMgr* mgr = nullptr;
    CTsProcessor* engine = nullptr;
    std::mutex timeLock;  // the broadcast time, from the processing thread
    // Day 0 means that no broadcast time has arrived yet. totTick is the tick count at the moment
    // tot was stored.
    MjdTime tot;
    uint32_t totTick = 0;

    // The stream time: the last broadcast time, aged by the time since it came.
    MjdTime StreamTime()
    {
        std::lock_guard lock(timeLock);
        MjdTime t = tot;
        // An unset time is returned without ageing, so that callers can still recognise it by day
        // 0.
        if (t.mjd == 0)
            return t;
        // The unsigned difference stays right when the tick counter wraps round between the two
        // readings. It is in milliseconds, so an age of 2500 adds 2 seconds.
        uint32_t age = GetTickCount() - totTick;
        if (age > 1000)
            MjdTimeAdd(&t, age / 1000);
        return t;
    }
};

// Passes engine notifications to the schedule manager. The broadcast time is kept in the context
// instead, where StreamTime picks it up for the next refresh.
void OnStreamEvent(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
{
    auto* c = static_cast<RunContext*>(context);
    switch (code) {
    case TSN_PACKET:
        // Only tap 1 feeds recordings, the same tap that FilterHook filters. Packets of other taps
        // are ignored.
        if (value == 1)
            c->mgr->OnRunData(static_cast<const uint8_t*>(data), length, c->engine->DeliveryGeneration());
        break;
    case TSN_PMT:
        c->mgr->OnServiceStreams(static_cast<uint16_t>(value), static_cast<const PmtEntry*>(data), length);
        break;
    case TSN_STREAM_RESET:
        c->mgr->OnStreamChange(value);
        break;
    case TSN_TIME:
        if (data) {
            const auto* t = static_cast<const TotTime*>(data);
            // One lock covers both the time and its tick, so StreamTime cannot pair a new time
            // with the old tick and age it wrongly.
            std::lock_guard lock(c->timeLock);
            c->tot = MjdTime{t->mjd, t->seconds};
            c->totTick = GetTickCount();
        }
        break;
    default:
        break;
    }
}

uint32_t FilterHook(int32_t mode, const uint16_t* programs, uint32_t programCount, const uint16_t* pids,
                    uint32_t pidCount, void* user)
{
    CTsProcessor* engine = static_cast<RunContext*>(user)->engine;
    // A call with no programs and no PIDs at all means no filter, so the tap is cleared instead of
    // being given an empty selection.
    if (!programs && !pids && !programCount && !pidCount)
        return engine->ClearTapFilter(1, 0);
    return engine->SetTapFilter(1, mode, programs, static_cast<int>(programCount), 1, pids,
                                static_cast<int>(pidCount));
}

// Takes over found: the record is released here after copying, so the caller must not use it
// again. On 0 nothing was found and out is left as it was.
int CopyEvent(EventRecord* found, EventRecord* out)
{
    if (!found)
        return 0;
    *out = *found;
    CEventStore::FreeEvent(found);
    return 1;
}

// The first two ids are ignored; the store is searched by service and event id alone.
int EventByIdHook(uint16_t, uint16_t, uint16_t serviceId, uint16_t eventId, EventRecord* out, void* user)
{
    return CopyEvent(static_cast<RunContext*>(user)->engine->Events().GetEventById(serviceId, eventId), out);
}

int EventOnAirHook(uint16_t serviceId, const MjdTime* now, EventRecord* out, void* user)
{
    return CopyEvent(static_cast<RunContext*>(user)->engine->Events().GetCurrentEvent(serviceId, now, 0), out);
}

std::string TimeText(const MjdTime& t)
{
    int y, mo, d, h, mi, s;
    MJDtoYMD(t.mjd, &y, &mo, &d);
    SecToHMS(t.seconds, &h, &mi, &s);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

// Connects engine, manager and live source, then leaves the work to RunLive. Packets and tables
// reach the manager through OnStreamEvent, while the refresh hook supplies the clock, prints
// results and decides when to stop. After RunLive returns, the device and the callback are
// detached and the schedule is saved.
int Run(const Options& o, const LiveOptions& live)
{
    if (live.device.empty() || !o.positional.empty()) {
        Fail("run needs --device and takes no other arguments");
        return kExitUsage;
    }
    Schedule s(o);
    if (!s.loaded)
        return kExitInput;
    CTsProcessor engine;
    engine.AddTap(1);
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(1);
    RunContext context;
    context.mgr = &s.mgr;
    context.engine = &engine;
    // The engine keeps a pointer to context, a local of this function, so the callback is removed
    // again after Finish.
    engine.SetNotify(&OnStreamEvent, &context);
    s.mgr.SetScheduleFilterProc(&FilterHook, &context);
    s.mgr.SetEventByIdProc(&EventByIdHook, &context);
    s.mgr.SetEventOnAirProc(&EventOnAirHook, &context);

    StatusLine statusLine(stdout, IsTerminal(stdout));
    // Starting from the manager's current options keeps the settings that the command line does
    // not touch.
    ScheduleRunOptions runOptions = s.mgr.GetRunOptions();
    runOptions.errorLog = !o.noErrorLog;
    if (!o.maxWait.empty()) {
        // A week is 7 * 86400 = 604800 seconds.
        auto wait = ParseNumber(o.maxWait, 7 * 86400);
        if (!wait) {
            Fail("--max-wait takes seconds, at most a week");
            return kExitUsage;
        }
        runOptions.maxWaitSec = static_cast<int32_t>(*wait);
    }
    s.mgr.SetRunOptions(runOptions);
    std::optional<MjdTime> until;
    if (!o.until.empty() && !(until = ParseDate(o.until))) {
        Fail("--until takes \"YYYY-MM-DD HH:MM[:SS]\"");
        return kExitUsage;
    }

    // Counts the finished entries already printed, so each refresh starts with the first new one.
    size_t finishedShown = 0;
    size_t failed = 0;
    bool hadWork = !s.mgr.GetPending().empty();
    // Ends before RunLive is called. An empty schedule is not treated as a failure.
    if (o.untilDone && !hadWork) {
        Fail("the schedule is empty; nothing to record");
        return kExitOk;
    }
    LiveHooks hooks;
    hooks.started = [&](CDTV_Base& device) { s.mgr.SetDevice(&device); };
    hooks.refresh = [&]() {
        // This one clock drives the ticks, the printed times and --until. With --system-time they
        // work even before a broadcast time has come.
        const MjdTime now = o.systemTime ? GetLocalMjdTime() : context.StreamTime();
        if (now.mjd == 0)
            return true;  // no broadcast time yet: no tick, as in the window
        // The tick comes before Settle, so calls the manager posts while handling it run within
        // the same refresh.
        s.mgr.PostTick(now);
        const std::string status = s.mgr.GetScheduleStatus();
        s.Settle();
        statusLine.Show(TimeText(now) + " " + EscapeControls(status), StatusLine::WithoutFigures(status));
        std::vector<ScheduleEntry> finished = s.mgr.GetFinished();
        for (; finishedShown < finished.size(); ++finishedShown) {
            const ScheduleEntry& done = finished[finishedShown];
            ScheduleRow row = MakeScheduleRow(done);
            statusLine.Print(TimeText(now) + " " + row.type + " " + row.start + " " + row.duration + " " +
                             EscapeControls(row.detail));
            if (GetState(done) == SCHS_ERROR)
                ++failed;
        }
        ScheduleEntry running;
        // Returning false ends the run. This is reached only once a time is known, because the
        // early return above skips it until then.
        if (until && TimeSeconds(now) >= TimeSeconds(*until))
            return false;
        // An entry being recorded may already have left the pending list, so both must be empty
        // before --until-done stops. Testing the pending list alone could cut off a recording.
        return !(o.untilDone && hadWork && s.mgr.GetPending().empty() && !s.mgr.GetRunEntry(&running));
    };
    TsStats stats;
    int rc = RunLive(live, kCommand, engine, stats, hooks);
    // The manager was given the address of RunLive's device in the started hook, so that pointer
    // is dropped once RunLive is back.
    s.mgr.SetDevice(nullptr);
    // Finish runs while the callback is still set, so notifications it causes still reach the
    // manager.
    engine.Finish(&stats);
    engine.SetNotify(nullptr, nullptr);
    // Whatever is still pending survives in the file; a recording cut short by
    // the exit keeps what it has received.
    int saved = s.Save();
    // A recording that failed is not a successful run, whatever else went well.
    if (rc == kExitOk && saved == kExitOk && failed > 0) {
        Fail(std::to_string(failed) + " of " + std::to_string(finishedShown) + " recordings ended as errors");
        return kExitInput;
    }
    // A failed live run decides the status; the result of saving counts only when the run itself
    // ended well.
    return rc != kExitOk ? rc : saved;
}

// Takes the action from the first argument and parses the rest for all actions alike. Option
// errors are therefore reported before an unknown action is.
int RunSchedule(const std::vector<std::string>& args)
{
    if (args.empty()) {
        Fail("give list, add, remove or run");
        return kExitUsage;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    LiveOptions live;
    // Live options have to be removed before TakeOptions runs, since it refuses any dashed option
    // it does not know.
    if (!TakeLiveOptions(rest, live, kCommand))
        return kExitUsage;
    Options o;
    if (!TakeOptions(rest, o))
        return kExitUsage;
    // DefaultConfigFile fills in o.ini, so the actions find a path there whether or not --ini was
    // given.
    if (o.ini.empty() && !DefaultConfigFile("schedule.ini", kCommand, o.ini))
        return kExitOutput;
    const std::string& verb = args[0];
    if (verb != "run" && !live.device.empty()) {
        Fail("live options belong to run");
        return kExitUsage;
    }
    if (verb == "list")
        return List(o);
    if (verb == "add")
        return Add(o);
    if (verb == "remove")
        return Remove(o);
    if (verb == "run")
        return Run(o, live);
    Fail("unknown action '" + verb + "'");
    return kExitUsage;
}

// Built during static initialisation with the name, help text and handler of the command. The help
// is plain text, so a change in TakeOptions has to be repeated here by hand.
const CliRegistrar registrar(
    "schedule",
    "schedule list|add|remove|run [--ini PATH]   the recording schedule:\n"
    "      add --date \"YYYY-MM-DD HH:MM\" --duration 30m [--service SID] [--daily|--weekly] [--dir D] [--yes]\n"
    "      add --event SID:EID [--dir D] [--yes]\n"
    "      add ... [--start-margin S] [--end-margin S]   seconds recorded before and after\n"
    "      remove N\n"
    "      run --device D [--seconds N] [--system-time] [--until-done] [--max-wait S] [--no-error-log] [--until TIME] ...\n"
    "          exits 2 when a recording ended as an error; NAME.ts.err beside each recording",
    &RunSchedule);

}  // namespace

}  // namespace torvex
