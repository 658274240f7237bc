/*
 * Lays out a few recordings in simulated time, stores them in a schedule file and later judges the
 * runner's lists and recorded files against them. Plan comes first: it fills the reservation list
 * that Write and Check walk, and sets the start and end of the run. Check pairs each planned entry
 * with a finished one, plays its file through a stream engine of its own and, for a repeating
 * entry, looks for the next occurrence among the pending ones. Planning and checking both use the
 * first simulated channel, which must have at least three services.
 */
#include "soak/SoakSchedule.h"

#include "platform/Poster.h"
#include "platform/UiServices.h"
#include "schedule/CScheduleMgr.h"
#include "schedule/ScheduleReservation.h"
#include "ts/CTsProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace torvex {

namespace {

// Splits a count of seconds into a day number and the second within that day: 90061 gives day 1
// and second 3661.
MjdTime ToMjd(JstSeconds t) { return MjdTime{static_cast<uint32_t>(t / 86400), static_cast<uint32_t>(t % 86400)}; }

std::string Hex(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string TimeText(int64_t t)
{
    int y, mo, d, h, mi, s;
    MJDtoYMD(static_cast<uint32_t>(t / 86400), &y, &mo, &d);
    SecToHMS(static_cast<uint32_t>(t % 86400), &h, &mi, &s);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d", mo, d, h, mi, s);
    return text;
}

// The first programme of a service, at least an hour from now and not longer
// than room, that has an announced end.
std::optional<SimEvent> FindProgramme(const SimChannel& channel, size_t service, double room)
{
    // The hour leaves room for the date-type recordings, which Plan places before the programme by
    // counting back from its start.
    const JstSeconds from = JstNow() + 3600;
    const SimProgramme programme(channel, JstNow());
    for (const SimEvent& e : programme.Events(service, from, from + 2 * 86400, false)) {
        if (e.duration > 0 && e.duration <= room)
            return e;
    }
    return std::nullopt;
}

// What a recording holds, as the engine sees it when the file is played back.
struct FileScan {
    bool read = false;
    TsStats stats;
    std::vector<uint16_t> programs;  // of the last PAT, without the network entry
    std::map<uint16_t, uint64_t> pidPackets;
    uint64_t bytes = 0;

    // The engine takes a plain function, so the object travels in context. What length counts
    // depends on the code: bytes for a packet, entries for a PAT.
    static void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
    {
        auto* self = static_cast<FileScan*>(context);
        if (code == TSN_PACKET && value == 0 && length >= 3) {
            const auto* p = static_cast<const uint8_t*>(data);
            // The PID is 13 bits wide, the low five of the second byte and the whole third one:
            // 0x41 0x11 gives 0x0111.
            ++self->pidPackets[static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2])];
        } else if (code == TSN_PAT) {
            self->programs.clear();
            const auto* entries = static_cast<const PatEntry*>(data);
            for (uint32_t i = 0; i < length; ++i)
                if (entries[i].programNumber != 0)
                    self->programs.push_back(entries[i].programNumber);
        }
    }

    // Plays the whole file at once. read stays false when the file cannot be opened or a read
    // fails part way; in the second case the counts gathered so far remain.
    explicit FileScan(const std::string& path)
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return;
        CTsProcessor engine;
        engine.SetDecodePsi(1);
        engine.SetNotify(&FileScan::Notify, this);
        constexpr size_t kBlock = 32768;
        auto block = std::make_unique<uint8_t[]>(kBlock);
        size_t n;
        while ((n = std::fread(block.get(), 1, kBlock, f)) > 0) {
            engine.ProcessBlock(block.get(), static_cast<uint32_t>(n), &stats);
            bytes += n;
        }
        read = !std::ferror(f);
        std::fclose(f);
        // Finish runs while the callback is still set, so that whatever it reports at the end is
        // counted too.
        engine.Finish(&stats);
        engine.SetNotify(nullptr, nullptr);
    }

    uint64_t Packets(uint16_t pid) const
    {
        auto it = pidPackets.find(pid);
        return it == pidPackets.end() ? 0 : it->second;
    }
};

// A file scans as the service when its PAT lists that service alone, its
// video and audio are there and no other service's own streams are.
std::string ScanProblem(const FileScan& scan, const SimService& service, const SimChannel& channel)
{
    // The first check that fails names the problem; an empty string means that none was found.
    if (!scan.read)
        return "cannot read the recording";
    if (scan.bytes == 0)
        return "the recording is empty";
    if (scan.stats.syncErrors || scan.stats.continuityErrors)
        return "sync errors " + std::to_string(scan.stats.syncErrors) + ", continuity errors " +
               std::to_string(scan.stats.continuityErrors) + " in the recording";
    // The lists must be equal, so an empty PAT, a second service or the same number listed twice
    // all fail.
    if (scan.programs != std::vector<uint16_t>{service.serviceId})
        return "its PAT does not list service 0x" + Hex(service.serviceId) + " alone";
    // The service's own data PID is not required, although packets on another service's data PID
    // count as foreign below.
    if (!scan.Packets(service.videoPid) || !scan.Packets(service.audioPid))
        return "no video or audio of the service";
    for (const SimService& other : channel.services) {
        if (other.serviceId == service.serviceId)
            continue;
        for (uint16_t pid : {other.videoPid, other.audioPid, other.dataPid})
            if (scan.Packets(pid))
                return "packets of service 0x" + Hex(other.serviceId) + " (PID 0x" + Hex(pid) + ")";
    }
    return {};
}

// The result points into channel and lives no longer than its service list; null for an unknown
// id. CheckOne can dereference it untested because Plan takes its ids from the same channel.
const SimService* ServiceById(const SimChannel& channel, uint16_t id)
{
    for (const SimService& s : channel.services)
        if (s.serviceId == id)
            return &s;
    return nullptr;
}

// An event-type entry is matched by its ids and not by its start, so one whose programme moved is
// still found. A date-type entry needs the same start, which keeps a later occurrence with the
// same file name from passing for the planned one.
bool SameReservation(const ScheduleEntry& planned, const ScheduleEntry& e)
{
    if (e.File != planned.File)
        return false;
    if (IsEventType(planned))
        return IsEventType(e) && e.ServiceID == planned.ServiceID && e.EventID == planned.EventID;
    return IsDateType(e) && StartSeconds(e) == StartSeconds(planned);
}

}  // namespace

bool SoakSchedule::Plan(const std::string& folder, double span, double tick, std::string& why)
{
    const SimChannel& channel = SimChannels()[0];
    // Ticks come no closer than tick apart: every margin allows for two, and
    // the end for a few more, so that a busy machine still sees the last
    // reservation finish before the run is over.
    const double lead = std::ceil(10 + 2 * tick);
    const double gap = std::ceil(5 + 2 * tick);
    const double tail = std::ceil(5 + 6 * tick);
    // A recording spans at least two ticks, and never less than 5 s: a tick of 4 s gives 8.
    const double minLength = std::ceil(std::max(5.0, 2 * tick));
    // A programme's run is prepared 30 s ahead, once the one before it ended.
    const double eventGap = std::ceil(35 + 2 * tick);

    reservations_.clear();
    // Each date-type recording gets a fifteenth of the run within its limits, which leaves most of
    // a long run to the programme. With a span of 600 and a tick of 1, length is 40 and dates 134,
    // so the room for a programme is 600 - 12 - 134 - 37 - 11 = 406 s. A negative room finds no
    // programme.
    double length = std::floor(std::clamp(span / 15, minLength, 120.0));
    double dates = 3 * length + 2 * gap;
    const std::optional<SimEvent> programme =
        FindProgramme(channel, 2, span - lead - dates - eventGap - tail);
    if (programme) {
        // Counting back makes the programme start eventGap after the third recording ends. In the
        // example the clock starts 183 s before it: the recordings begin at 12, 59 and 106 s, the
        // last ends at 146, and the programme follows at 183.
        start_ = programme->start - static_cast<JstSeconds>(eventGap + dates + lead);
    } else {
        start_ = JstNow();
        // Without a programme the three recordings share the whole run. A span of 60 with a tick
        // of 1 gives (60 - 12 - 11 - 14) / 3, rounded down to 7 s each; below 52 s the length
        // drops under 5 and planning fails with the list empty.
        length = std::floor(std::min(120.0, (span - lead - tail - 2 * gap) / 3));
        if (length < minLength) {
            why = "the run is too short for its schedule: it needs " +
                  std::to_string(static_cast<int>(lead + tail + 2 * gap + 3 * minLength)) +
                  " s of simulated time (seconds times speed)";
            return false;
        }
    }
    JstSeconds at = start_ + static_cast<JstSeconds>(lead);
    const auto seconds = static_cast<uint32_t>(length);
    AddDate(folder, channel.services[0], at, seconds, SCHF_DAILY, 1);
    at += static_cast<JstSeconds>(length + gap);
    AddDate(folder, channel.services[1], at, seconds, SCHF_WEEKLY, 2);
    at += static_cast<JstSeconds>(length + gap);
    AddDate(folder, channel.services[2], at, seconds, 0, 3);
    end_ = at + static_cast<JstSeconds>(length);
    if (programme) {
        AddEvent(folder, channel, channel.services[2], *programme, 4);
        end_ = programme->start + programme->duration;
    }
    return true;
}

void SoakSchedule::AddDate(const std::string& folder, const SimService& service, JstSeconds start, uint32_t seconds,
                           uint32_t repeat, int number)
{
    const MjdTime from = ToMjd(start);
    Reservation r;
    r.serviceId = service.serviceId;
    r.entry = MakeTimeReservation(folder, 1, service.serviceId, &from, seconds, nullptr, ToMjd(JstNow()));
    r.entry.Flag |= SCHF_FILE | repeat;
    const char* kind = repeat == SCHF_DAILY ? "daily" : repeat == SCHF_WEEKLY ? "weekly" : "once";
    // The number keeps the names distinct, as in soak-1-0400-daily. Matching and the search for
    // the next occurrence both rely on that, and the path below needs the name to be set already.
    r.entry.File = "soak-" + std::to_string(number) + "-" + Hex(service.serviceId) + "-" + kind;
    r.path = (std::filesystem::path(folder) / (r.entry.File + r.entry.Ext)).string();
    r.label = "#" + std::to_string(number) + " time " + TimeText(start) + " +" + std::to_string(seconds) +
              " s, service 0x" + Hex(service.serviceId) + ", " + kind;
    reservations_.push_back(std::move(r));
}

void SoakSchedule::AddEvent(const std::string& folder, const SimChannel& channel, const SimService& service,
                            const SimEvent& event, int number)
{
    Reservation r;
    r.serviceId = service.serviceId;
    // The entry is made from ids alone; the start and duration in the label are what the guide
    // said at planning time.
    r.entry = MakeEventReservation(folder, channel.networkId, channel.transportStreamId, service.serviceId,
                                   event.eventId, nullptr, ToMjd(JstNow()));
    r.entry.Flag |= SCHF_FILE;
    r.entry.File = "soak-" + std::to_string(number) + "-" + Hex(service.serviceId) + "-programme";
    r.path = (std::filesystem::path(folder) / (r.entry.File + r.entry.Ext)).string();
    r.label = "#" + std::to_string(number) + " programme " + std::to_string(event.eventId) + " (" + TimeText(event.start) +
              " +" + std::to_string(event.duration) + " s), service 0x" + Hex(service.serviceId);
    reservations_.push_back(std::move(r));
}

bool SoakSchedule::Write(const std::string& iniPath, UiServices& ui, Poster& poster) const
{
    std::error_code ec;
    // An earlier schedule must go first, or the load below would bring its entries back in. A file
    // that does not exist is no error here.
    std::filesystem::remove(iniPath, ec);
    CScheduleMgr manager(nullptr, ui, poster);
    manager.LoadSchedule(iniPath.c_str());
    for (const Reservation& r : reservations_) {
        // One refused entry gives up before the save, so a partial schedule is never written.
        if (!manager.PutEntry(r.entry, -1))
            return false;
    }
    return manager.SaveSchedule(iniPath.c_str()) != 0;
}

std::vector<SoakSchedule::Outcome> SoakSchedule::Check(const std::vector<ScheduleEntry>& finished,
                                                       const std::vector<ScheduleEntry>& pending) const
{
    std::vector<Outcome> outcomes;
    for (const Reservation& r : reservations_)
        outcomes.push_back(CheckOne(r, finished, pending));
    return outcomes;
}

// The checks go from the finished list to the file and then to the pending list. The first that
// fails leaves its reason in detail and ok at false.
SoakSchedule::Outcome SoakSchedule::CheckOne(const Reservation& r, const std::vector<ScheduleEntry>& finished,
                                             const std::vector<ScheduleEntry>& pending) const
{
    Outcome out;
    out.label = r.label;
    const SimChannel& channel = SimChannels()[0];
    auto done = std::find_if(finished.begin(), finished.end(),
                             [&](const ScheduleEntry& e) { return SameReservation(r.entry, e); });
    if (done == finished.end()) {
        out.detail = "not finished by the end of the run";
        return out;
    }
    if (GetState(*done) != SCHS_ENDED) {
        out.detail = "finished in state " + std::to_string(GetState(*done)) + ", not as recorded";
        return out;
    }
    const FileScan scan(r.path);
    // The sizes are filled in before the scan is judged, so a failed outcome reports them too.
    out.bytes = scan.bytes;
    for (const auto& [pid, count] : scan.pidPackets)
        out.packets += count;
    if (std::string problem = ScanProblem(scan, *ServiceById(channel, r.serviceId), channel); !problem.empty()) {
        out.detail = r.path + ": " + problem;
        return out;
    }
    const uint32_t repeat = r.entry.Flag & (SCHF_DAILY | SCHF_WEEKLY);
    if (repeat) {
        // The next occurrence must lie exactly one day or seven days after the finished one, under
        // the same file name and with its repeat flag still set, so that the chain goes on.
        const int64_t step = repeat == SCHF_DAILY ? 86400 : 7 * 86400;
        const bool again = std::any_of(pending.begin(), pending.end(), [&](const ScheduleEntry& e) {
            return e.File == r.entry.File && StartSeconds(e) == StartSeconds(*done) + step && (e.Flag & repeat);
        });
        if (!again) {
            out.detail = "recorded, but its next occurrence was not reserved";
            return out;
        }
    }
    out.ok = true;
    out.detail = std::filesystem::path(r.path).filename().string() + " scans as service 0x" + Hex(r.serviceId);
    if (repeat)
        out.detail += "; next occurrence reserved";
    // These times come from the finished entry, not from the plan, and so show where the run
    // really lay.
    if (IsEventType(r.entry))
        out.detail += "; ran " + TimeText(StartSeconds(*done)) + " +" + std::to_string(done->RecordSec) + " s";
    return out;
}

}  // namespace torvex
