// torvex-soak: the main window's logic, headless, on the simulated tuner
// for a long run, with everything on at once: a manual recording and UDP
// sending of tap 0, the service filter switched on and off, and a schedule
// recording from tap 1; optionally the UDP sending over a network slower than
// the stream. At the end it checks that nothing was lost on the
// way, that memory stayed bounded and that every reservation was recorded.
#include "base/Sanitizer.h"
#include "app/CMainWnd.h"
#include "soak/BlockHashes.h"
#include "cli/CliCommand.h"
#include "soak/SoakCommand.h"
#include "soak/GatedSimTuner.h"
#include "soak/HeadlessMainView.h"
#include "soak/HeadlessScheduleWindow.h"
#include "soak/HeadlessServiceWindow.h"
#include "soak/MemoryTrend.h"
#include "soak/SoakSchedule.h"
#include "soak/StreamDigest.h"
#include "soak/ThrottledLink.h"
#include "soak/UdpSink.h"
#include "device/sim/SimChannel.h"
#include "platform/ManualPoster.h"
#include "platform/ResidentSize.h"
#include "fixtures/WaitFor.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"
#include "ts/CTsProcessor.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace torvex {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The main window refreshes its status, and so ticks the schedule, about
// every 300 ms of wall time.
constexpr double kTickWallSeconds = 0.35;
constexpr uint32_t kDefaultSeconds = 180;
constexpr uint32_t kDatagramSize = 32767;

// A sanitizer holds freed memory back and maps shadow memory as the program
// touches more: the resident size then says nothing about the program's own
// use, and is shown without being judged.
#if TORVEX_UNDER_SANITIZER
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif

struct Options {
    uint32_t seconds = kDefaultSeconds;
    double speed = 1.0;
    std::string dir;
    bool keep = false;
    double udpMbps = 0;  // the network's rate for the UDP sending; 0 for the plain loopback
};

void Fail(const std::string& text) { std::fprintf(stderr, "torvex-soak: %s\n", text.c_str()); }

bool ParseOptions(const std::vector<std::string>& args, Options& o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        char* end = nullptr;
        if (a == "--seconds" && hasValue) {
            const unsigned long v = std::strtoul(args[++i].c_str(), &end, 10);
            if (!end || *end || v == 0 || v > 7 * 86400)
                return false;
            o.seconds = static_cast<uint32_t>(v);
        } else if (a == "--speed" && hasValue) {
            o.speed = std::strtod(args[++i].c_str(), &end);
            if (!end || *end || !(o.speed >= 0.1 && o.speed <= 100))
                return false;
        } else if (a == "--dir" && hasValue) {
            o.dir = args[++i];
        } else if (a == "--udp-mbps" && hasValue) {
            o.udpMbps = std::strtod(args[++i].c_str(), &end);
            if (!end || *end || !(o.udpMbps >= 0.1 && o.udpMbps <= 10000))
                return false;
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

// Tap 0 as the main window's outputs are given it: every byte of it into the
// digest, and the packets of each service's video counted. Runs on the
// processing thread; the counters are read while it runs.
struct TapWatch {
    StreamDigest digest{kDatagramSize};
    BlockHashes datagrams{kDatagramSize};
    std::atomic<uint64_t> bytes{0};
    std::vector<uint16_t> videoPids;
    std::array<std::atomic<uint64_t>, 8> videoPackets{};

    void Add(const uint8_t* p, uint32_t length)
    {
        if (length < 3)
            return;
        digest.Add(p, length);
        datagrams.Add(p, length);
        bytes.fetch_add(length, std::memory_order_relaxed);
        const auto pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
        for (size_t i = 0; i < videoPids.size(); ++i)
            if (videoPids[i] == pid)
                videoPackets[i].fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t VideoPackets(size_t serviceIndex) const { return videoPackets[serviceIndex].load(); }
};

// The service filter switched on (one service dropped) and off in turn.
// While a service is dropped, none of its video may reach the outputs.
struct FilterToggles {
    int switchedOn = 0;
    int spansChecked = 0;
    uint64_t leaked = 0;          // dropped-service video packets in filtered spans
    uint64_t passedUnfiltered = 0;  // the same packets while nothing was dropped
    size_t droppedIndex = 0;
    uint64_t atOn = 0;
    std::array<uint64_t, 8> atOff{};  // each service's count when the filter last went off
};

struct Figures {
    std::string syncErrors, continuity, queue, failedTransfers, scrambled;
};

uint32_t FigureNumber(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// "R:%d Sy:%d St:%d" of the queue figure: receive-queue drops, then the
// engine's sync and stream buffer overflows.
std::array<uint32_t, 3> QueueOverflows(const std::string& queueText)
{
    std::array<uint32_t, 3> n{};
    const size_t r = queueText.find("R:");
    if (r == std::string::npos ||
        std::sscanf(queueText.c_str() + r, "R:%u Sy:%u St:%u", &n[0], &n[1], &n[2]) != 3)
        n = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
    return n;
}

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

class Soak {
public:
    explicit Soak(const Options& o) : o_(o) {}
    int Run();

private:
    bool Prepare();
    bool Connect();
    void Loop();
    void ToggleFilter(bool final);
    void Progress(double elapsed);
    void Stop();
    bool Report();
    void CheckUdp(uint64_t tapBytes);
    void CheckThrottledUdp(uint64_t tapBytes);
    uint64_t SenderDrops() const;
    bool Check(bool ok, const std::string& what, const std::string& figures);
    void Skip(const std::string& what, const std::string& figures);
    void CleanUp();

    const Options o_;
    fs::path dir_;
    bool ownDir_ = false;
    std::string manualPath_, udpPath_, scheduleDir_;
    ScriptedUiServices ui_;
    ManualPoster poster_;
    SoakSchedule schedule_;
    UdpSink sink_;
    std::unique_ptr<ThrottledLink> link_;
    std::string udpState_;  // the UDP line as the window last showed it
    TapWatch watch_;
    GatedSimTuner* tuner_ = nullptr;
    std::unique_ptr<HeadlessMainView> view_;
    std::unique_ptr<CMainWnd> wnd_;
    MemoryTrend memory_;
    FilterToggles filter_;
    Figures figures_;
    uint64_t streamed_ = 0;
    double elapsed_ = 0;
    std::vector<ScheduleEntry> finished_, pending_, saved_;
    bool allOk_ = true;
};

bool Soak::Prepare()
{
    if (o_.dir.empty()) {
        dir_ = fs::temp_directory_path() / ("torvex-soak-" + std::to_string(::getpid()));
        ownDir_ = true;
    } else {
        dir_ = o_.dir;
    }
    std::error_code ec;
    fs::create_directories(dir_ / "schedule", ec);
    if (ec) {
        Fail("cannot create '" + (dir_ / "schedule").string() + "': " + ec.message());
        return false;
    }
    manualPath_ = (dir_ / "manual.ts").string();
    udpPath_ = (dir_ / "udp.ts").string();
    scheduleDir_ = (dir_ / "schedule").string();

    std::string why;
    if (!schedule_.Plan(scheduleDir_, o_.seconds * o_.speed, kTickWallSeconds * o_.speed, why)) {
        Fail(why);
        return false;
    }
    if (!schedule_.Write((dir_ / "schedule.ini").string(), ui_, poster_)) {
        Fail("cannot write the schedule to '" + (dir_ / "schedule.ini").string() + "'");
        return false;
    }
    poster_.Drain();
    if (!sink_.Start(udpPath_)) {
        Fail("UDP receiver: " + sink_.Error());
        return false;
    }
    // The manual recording goes where the save-file dialog would be told.
    ui_.saveAnswers.push_back(manualPath_);
    return true;
}

bool Soak::Connect()
{
    wnd_ = std::make_unique<CMainWnd>(ui_, poster_);
    wnd_->SetConfigDir(dir_.string());
    const JstSeconds start = schedule_.Start();
    const double speed = o_.speed;
    wnd_->SetDeviceFactory([this, start, speed] {
        auto tuner = std::make_unique<GatedSimTuner>(start, speed);
        tuner_ = tuner.get();
        return tuner;
    });
    wnd_->LoadSettings();
    Settings& s = wnd_->GetSettings();
    s.decodePsi = 1;
    s.procEpg = 1;
    s.recAutoFileName = 0;
    s.recAutoPath = scheduleDir_;
    s.recTime = 0;
    s.networkAddress = "127.0.0.1";
    s.networkPort = sink_.Port();
    s.networkSendSize = static_cast<int32_t>(kDatagramSize);
    if (o_.udpMbps > 0) {
        link_ = std::make_unique<ThrottledLink>(o_.udpMbps * 1e6, sink_.Port());
        if (!link_->IsOpen()) {
            Fail("the throttled network could not open a socket");
            return false;
        }
        wnd_->SetUdpWriter(link_->Writer());
    }

    view_ = std::make_unique<HeadlessMainView>(poster_, ui_);
    wnd_->OnInitDialog(view_.get());
    if (!wnd_->IsDeviceOpen() || !view_->Services() || !view_->Schedule()) {
        Fail("the simulated tuner did not open");
        return false;
    }
    for (const SimService& service : SimChannels()[0].services)
        watch_.videoPids.push_back(service.videoPid);
    wnd_->SetOutputObserver([this](const uint8_t* p, uint32_t n) { watch_.Add(p, n); });
    view_->Click(*wnd_, IDC_CONNECT);
    if (!wnd_->IsConnected()) {
        Fail("connecting failed");
        return false;
    }
    view_->Click(*wnd_, IDC_RECORD);
    view_->Click(*wnd_, IDC_SEND);
    if (!wnd_->IsRecording() || !wnd_->IsSending()) {
        Fail("the recording or the UDP sending did not start");
        return false;
    }
    tuner_->Release();
    return true;
}

void Soak::ToggleFilter(bool final)
{
    HeadlessServiceWindow& services = *view_->Services();
    const std::vector<uint16_t>& pids = watch_.videoPids;
    if (services.FilterActive()) {
        for (size_t i = 0; i < pids.size(); ++i)
            filter_.atOff[i] = watch_.VideoPackets(i);
        services.ClearFilter();
        const uint64_t through = filter_.atOff[filter_.droppedIndex] - filter_.atOn;
        filter_.leaked += through;
        ++filter_.spansChecked;
        return;
    }
    if (final)
        return;
    const size_t index = static_cast<size_t>(filter_.switchedOn) % pids.size();
    const uint64_t before = watch_.VideoPackets(index);
    if (!services.DropService(SimChannels()[0].services[index].serviceId))
        return;  // the service list is not there yet
    filter_.droppedIndex = index;
    filter_.atOn = watch_.VideoPackets(index);
    if (filter_.switchedOn > 0)
        filter_.passedUnfiltered += before - filter_.atOff[index];
    ++filter_.switchedOn;
}

void Soak::Progress(double elapsed)
{
    std::string time = view_->GetText(IDC_STREAM_TIME);
    std::replace(time.begin(), time.end(), '\n', ' ');
    char line[256];
    std::snprintf(line, sizeof line, "[%5.0f s] %s  tap0 %.1f MiB  udp %.1f MiB  rss %.1f MiB  schedule: %s",
                  elapsed, time.c_str(), MiB(watch_.bytes.load()), MiB(sink_.Bytes()),
                  MiB(ResidentBytes()), view_->StatusPart(3).c_str());
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void Soak::Loop()
{
    const auto begin = Clock::now();
    const double toggleEvery = std::clamp(o_.seconds / 12.0, 1.0, 15.0);
    const double progressEvery = std::clamp(o_.seconds / 18.0, 1.0, 10.0);
    double nextSample = 0, nextToggle = toggleEvery, nextProgress = progressEvery;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        if (elapsed >= o_.seconds)
            break;
        poster_.Drain();
        if (elapsed >= nextSample) {
            memory_.Add(elapsed, ResidentBytes());
            nextSample += 1;
        }
        if (elapsed >= nextToggle) {
            ToggleFilter(false);
            nextToggle += toggleEvery;
        }
        if (elapsed >= nextProgress) {
            Progress(elapsed);
            nextProgress += progressEvery;
        }
        // The pace of this message loop: posted calls run within 10 ms, as a
        // window's would, and the samples and toggles fall due by the clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    elapsed_ = std::chrono::duration<double>(Clock::now() - begin).count();
}

void Soak::Stop()
{
    ToggleFilter(true);
    // The tuner stops first; the processing thread then works off what is
    // queued, and the figures are read as the window shows them.
    wnd_->Device()->StopTransfer();
    streamed_ = wnd_->Device()->GetTotalBytes();
    // Every byte the tuner delivered goes through the engine, the last
    // block's included, unless an overflow dropped the queue: that fails the
    // run anyway, and then the queue's emptying is as far as it gets. The
    // tuner's thread has ended, so its overflow count can be read here.
    const bool overflowed = wnd_->Stats().receiveOverflows > 0;
    WaitFor([this, overflowed] {
        return overflowed ? wnd_->ReceiveQueue().GetDataSize() == 0 : wnd_->ProcessedBytes() >= streamed_;
    });
    poster_.Drain();
    wnd_->RefreshStatus();
    figures_ = {view_->GetText(IDC_SYNC_ERRORS), view_->GetText(IDC_DISCONTINUITY), view_->GetText(IDC_QUEUE),
                view_->GetText(IDC_XFER_FAILED), view_->GetText(IDC_SCRAMBLED)};
    udpState_ = view_->GetText(IDC_UDP_STATE);

    for (const SimService& service : SimChannels()[0].services)
        watch_.videoPids.push_back(service.videoPid);
    wnd_->SetOutputObserver([this](const uint8_t* p, uint32_t n) { watch_.Add(p, n); });
    view_->Click(*wnd_, IDC_CONNECT);  // disconnect: the recording and the sending end with it
    poster_.Drain();
    sink_.Stop();
    CScheduleMgr& manager = view_->Schedule()->Manager();
    finished_ = manager.GetFinished();
    pending_ = manager.GetPending();
    // Closing saves the schedule; what is pending must come back from the file.
    if (wnd_->OnClose()) {
        CScheduleMgr reloaded(nullptr, ui_, poster_);
        reloaded.LoadSchedule(wnd_->SchedulePath().c_str());
        saved_ = reloaded.GetPending();
    }
    poster_.Drain();
}

bool Soak::Check(bool ok, const std::string& what, const std::string& figures)
{
    std::printf("  %-4s %-26s %s\n", ok ? "ok" : "FAIL", what.c_str(), figures.c_str());
    allOk_ = allOk_ && ok;
    return ok;
}

void Soak::Skip(const std::string& what, const std::string& figures)
{
    std::printf("  %-4s %-26s %s\n", "skip", what.c_str(), figures.c_str());
}

bool Soak::Report()
{
    char text[512];
    const uint64_t tapBytes = watch_.digest.Bytes();
    std::printf("\nsoak: %.0f s at speed %g (%.0f s of simulated time), %.1f MiB streamed (%.2f Mbit/s), "
                "tap 0 %.1f MiB\n",
                elapsed_, o_.speed, elapsed_ * o_.speed, MiB(streamed_),
                elapsed_ > 0 ? static_cast<double>(streamed_) * 8 / elapsed_ / 1e6 : 0.0, MiB(tapBytes));

    const std::array<uint32_t, 3> overflows = QueueOverflows(figures_.queue);
    std::snprintf(text, sizeof text, "receive %u, sync buffer %u, stream buffer %u", overflows[0], overflows[1],
                  overflows[2]);
    Check(overflows == std::array<uint32_t, 3>{}, "queue overflows", text);
    const uint32_t sync = FigureNumber(figures_.syncErrors), cc = FigureNumber(figures_.continuity);
    std::snprintf(text, sizeof text, "sync %u, continuity %u, failed transfers %s, scrambled %s", sync, cc,
                  figures_.failedTransfers.c_str(), figures_.scrambled.c_str());
    Check(sync == 0 && cc == 0 && FigureNumber(figures_.failedTransfers) == 0, "stream errors", text);
    Check(streamed_ > 0 && tapBytes > 0, "stream", std::to_string(streamed_) + " bytes from the tuner");

    const std::optional<StreamDigest> manual = StreamDigest::OfFile(manualPath_);
    std::snprintf(text, sizeof text, "%llu of %llu tap-0 bytes, hash %016llx / %016llx",
                  static_cast<unsigned long long>(manual ? manual->Bytes() : 0),
                  static_cast<unsigned long long>(tapBytes),
                  static_cast<unsigned long long>(manual ? manual->Hash() : 0),
                  static_cast<unsigned long long>(watch_.digest.Hash()));
    Check(manual && manual->Bytes() == tapBytes && manual->Hash() == watch_.digest.Hash(), "manual recording", text);

    if (o_.udpMbps > 0)
        CheckThrottledUdp(tapBytes);
    else
        CheckUdp(tapBytes);

    std::snprintf(text, sizeof text, "%d times on, %llu leaked, %llu passed while off", filter_.switchedOn,
                  static_cast<unsigned long long>(filter_.leaked),
                  static_cast<unsigned long long>(filter_.passedUnfiltered));
    Check(filter_.switchedOn > 0 && filter_.spansChecked == filter_.switchedOn && filter_.leaked == 0 &&
              (filter_.switchedOn < 2 || filter_.passedUnfiltered > 0),
          "service filter", text);

    const double warmup = std::min(60.0, o_.seconds / 3.0);
    const MemoryTrend::Verdict m = memory_.Judge(warmup);
    std::snprintf(text, sizeof text,
                  "%zu samples after %.0f s warm-up: %.1f -> top %.1f / %.1f MiB (allowance %.1f), peak %.1f MiB, "
                  "slope %+.0f KiB/min",
                  m.samples, warmup, MiB(m.atWarmup), MiB(m.firstMax), MiB(m.secondMax), MiB(m.allowance),
                  MiB(m.peak), m.slopeKiBPerMinute);
    if (kJudgeMemory)
        Check(m.judged && m.bounded, "resident memory", text);
    else
        Skip("resident memory", std::string(text) + " (not judged in a sanitizer build)");

    const std::vector<SoakSchedule::Outcome> outcomes = schedule_.Check(finished_, pending_);
    int recorded = 0;
    for (const SoakSchedule::Outcome& r : outcomes) {
        std::snprintf(text, sizeof text, "%s: %.1f MiB, %s", r.label.c_str(), MiB(r.bytes), r.detail.c_str());
        recorded += Check(r.ok, "scheduled recording", text) ? 1 : 0;
    }
    Check(!saved_.empty() && saved_ == pending_, "schedule saved",
          std::to_string(saved_.size()) + " pending reservations back from schedule.ini");
    const std::vector<std::string> messages = ui_.Messages();
    std::string shown;
    for (const std::string& m : messages)
        shown += (shown.empty() ? "" : " | ") + m;
    Check(messages.empty(), "messages shown", messages.empty() ? "none" : shown);
    std::printf("soak: %d of %zu scheduled programmes recorded; %s\n", recorded, outcomes.size(),
                allOk_ ? "every check passed" : "CHECKS FAILED");
    return allOk_;
}

void Soak::CheckUdp(uint64_t tapBytes)
{
    // The sender cuts fixed datagrams and keeps the last, unfinished one:
    // the receiver holds the stream up to the last whole datagram sent.
    char text[512];
    const std::optional<StreamDigest> udp = StreamDigest::OfFile(udpPath_);
    const uint64_t received = udp ? udp->Bytes() : 0;
    const std::optional<uint64_t> expected = watch_.digest.HashAt(received);
    std::snprintf(text, sizeof text,
                  "%llu bytes in %llu datagrams, %llu held back, %llu dropped by the sender, %u by the receiver "
                  "(buffer %d KiB)",
                  static_cast<unsigned long long>(received), static_cast<unsigned long long>(sink_.Datagrams()),
                  static_cast<unsigned long long>(tapBytes - std::min(tapBytes, received)),
                  static_cast<unsigned long long>(SenderDrops()), sink_.Dropped(), sink_.ReceiveBuffer() / 1024);
    Check(udp && sink_.Healthy() && received == sink_.Bytes() && received <= tapBytes &&
              tapBytes - received <= kDatagramSize && received % kDatagramSize == 0 && expected &&
              *expected == udp->Hash(),
          "UDP receiver", text);
}

void Soak::CheckThrottledUdp(uint64_t tapBytes)
{
    // Over a network slower than the stream the sender drops whole
    // datagrams and counts them: what arrives is whole datagrams of tap 0 in
    // order, and with the counted drops and the sender's bounded backlog it
    // accounts for every byte.
    constexpr uint64_t kMaxBacklog = 0x100000 + kDatagramSize;
    char text[512];
    const std::optional<BlockHashes> udp = BlockHashes::OfFile(udpPath_, kDatagramSize);
    const uint64_t received = udp ? udp->Blocks() * uint64_t{kDatagramSize} + udp->Tail() : 0;
    const uint64_t dropped = SenderDrops() * kDatagramSize;
    const uint64_t accounted = received + dropped;
    std::snprintf(text, sizeof text,
                  "link %.1f Mbit/s: %llu bytes in %llu datagrams, %llu dropped by the sender, %llu held back, "
                  "%u dropped by the receiver",
                  o_.udpMbps, static_cast<unsigned long long>(received),
                  static_cast<unsigned long long>(sink_.Datagrams()), static_cast<unsigned long long>(SenderDrops()),
                  static_cast<unsigned long long>(tapBytes - std::min(tapBytes, accounted)), sink_.Dropped());
    Check(udp && sink_.Healthy() && received == sink_.Bytes() && sink_.Dropped() == 0 && accounted <= tapBytes &&
              tapBytes - accounted <= kMaxBacklog && watch_.datagrams.HoldsInOrder(*udp),
          "UDP over a slow network", text);
}

// The sender's count of dropped datagrams, from the second line of the
// window's UDP state.
uint64_t Soak::SenderDrops() const
{
    const std::string marker = "\n破棄 ";
    const size_t at = udpState_.find(marker);
    return at == std::string::npos ? 0 : std::strtoull(udpState_.c_str() + at + marker.size(), nullptr, 10);
}

void Soak::CleanUp()
{
    if (o_.keep || !ownDir_) {
        std::printf("soak: files kept in %s\n", dir_.string().c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

int Soak::Run()
{
    if (!Prepare()) {
        CleanUp();
        return kExitInput;
    }
    std::printf("soak: %u s at speed %g in %s; the schedule:\n", o_.seconds, o_.speed, dir_.string().c_str());
    for (const SoakSchedule::Reservation& r : schedule_.Reservations())
        std::printf("  %s\n", r.label.c_str());
    std::fflush(stdout);
    if (!Connect()) {
        wnd_.reset();
        CleanUp();
        return kExitInput;
    }
    Loop();
    Stop();
    const bool ok = Report();
    wnd_.reset();
    CleanUp();
    return ok ? kExitOk : kExitInput;
}

}  // namespace

int RunSoak(const std::vector<std::string>& args)
{
    Options o;
    if (!ParseOptions(args, o)) {
        Fail("usage: torvex-soak [--seconds N] [--speed F] [--udp-mbps F] [--dir D] [--keep]");
        return kExitUsage;
    }
    Soak soak(o);
    return soak.Run();
}

}  // namespace torvex
