/*
 * Receives a minute of simulated broadcast for several channels and compares what the engine
 * decodes with the tables the simulation is built from. CDTV_SimTuner feeds CReceivePath, which
 * passes blocks to CTsProcessor; the engine reports through Notices and keeps events in its store.
 * Reception::Run drives that chain and stops it before the tests look at the results. One test
 * covers packet integrity and the PAT and PMT, the other names, clock and programme events.
 */
#include "device/CDTV_SimTuner.h"
#include "app/CReceivePath.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

using namespace torvex;

namespace {

// 21:00:00 JST on 2026-12-22 (MJD 61396).
constexpr JstSeconds kStart = 61396LL * 86400 + 21 * 3600;
// Sets both how many bytes Run waits for and how many time notices the second test demands: 60 / 5
// = 12.
constexpr uint64_t kSeconds = 60;

// Everything the engine tells about the stream.
struct Notices {
    // The PAT list and each PMT list are replaced by a newer notice, so they hold the latest
    // table, whereas times grows by one entry per notice.
    std::vector<PatEntry> pat;
    std::map<uint16_t, std::vector<PmtEntry>> pmts;
    std::map<uint16_t, std::string> serviceNames;
    std::vector<TotTime> times;
    std::string networkName;
    uint32_t events = 0;
    uint32_t resets = 0;

    // The engine takes a plain function pointer, so the object travels as context; it must be the
    // same Notices that was given to SetNotify.
    static void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
    {
        static_cast<Notices*>(context)->Handle(code, static_cast<uint16_t>(value), data, length);
    }
    void Handle(uint32_t code, uint16_t value, const void* data, uint32_t length)
    {
        switch (code) {
        case TSN_PAT:
            // For PAT and PMT notices length counts entries, not bytes, because it is added to a
            // typed pointer.
            pat.assign(static_cast<const PatEntry*>(data), static_cast<const PatEntry*>(data) + length);
            break;
        case TSN_PMT:
            pmts[value].assign(static_cast<const PmtEntry*>(data), static_cast<const PmtEntry*>(data) + length);
            break;
        case TSN_SERVICE_NAME:
            serviceNames[value] = static_cast<const char*>(data);
            break;
        case TSN_TIME:
            times.push_back(*static_cast<const TotTime*>(data));
            break;
        case TSN_NETWORK:
            // Only notices with length 0 are read as the network name; others leave the stored
            // name unchanged.
            if (length == 0)
                networkName = static_cast<const char*>(data);
            break;
        case TSN_EVENT_PF:
        case TSN_EVENT_SCHEDULE:
            ++events;
            break;
        case TSN_STREAM_RESET:
            ++resets;
            break;
        default:
            break;
        }
    }
};

// The tuner, unpaced, through the receive path into an engine with PSI and
// EPG on, until kSeconds of stream have been processed. The path holds the
// tuner back while the queue is full, so no overflow spoils the comparison.
struct Reception {
    // The path's callback uses engine and stats, so path is declared after them: members are
    // destroyed in reverse order, and the path goes first.
    CTsProcessor engine;
    TsStats stats;
    Notices notices;
    CReceivePath path{[this](const uint8_t* d, uint32_t n) { engine.ProcessBlock(d, n, &stats); }};

    // The engine is configured and the path attached before any data flows. ASSERT macros return
    // from the function they stand in, which is why Run returns void.
    void Run(CDTV_SimTuner& tuner, int32_t channel)
    {
        engine.AddTap(1);
        engine.SetDecodePsi(1);
        engine.SetProcessEpg(1);
        engine.SetNotify(&Notices::Notify, &notices);
        path.Attach(tuner);
        path.SetWaitForRoom(true);
        ASSERT_EQ(tuner.Open("", nullptr, nullptr), 1);
        ASSERT_EQ(tuner.SetChannel(channel), 1);
        ASSERT_TRUE(path.Start());
        ASSERT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 1);
        // Unpaced, so as long as the engine takes: generous for a sanitizer
        // build on a loaded machine, only there for a tuner that stalls.
        const bool reached = WaitFor([&] { return path.ProcessedBytes() >= kSeconds * SimStream::kByteRate; },
                                     std::chrono::minutes(5));
        // The source stops first, then the path, and Finish comes when no more blocks are being
        // fed. The check of reached waits until after this, so a timeout still shuts everything
        // down.
        tuner.StopTransfer();
        path.Stop(true);
        engine.Finish(&stats);
        ASSERT_TRUE(reached) << path.ProcessedBytes() << " bytes processed";
    }
};

// An unknown id yields the first channel; the tests therefore tune to the id of the channel
// returned, not to the parameter.
const SimChannel& Channel(int32_t id)
{
    for (const SimChannel& c : SimChannels())
        if (c.id == id)
            return c;
    return SimChannels().front();
}

class SimBroadcastTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(SimBroadcastTest, ArrivesWithoutErrorsWithEveryProgrammeAndStream)
{
    const SimChannel& channel = Channel(GetParam());
    CDTV_SimTuner tuner(kStart, 0);
    Reception r;
    r.Run(tuner, channel.id);

    EXPECT_EQ(r.stats.packetSize, 188u);
    EXPECT_EQ(r.stats.syncErrors, 0u);
    EXPECT_EQ(r.stats.continuityErrors, 0u);
    EXPECT_EQ(r.stats.scrambledPackets, 0u);
    EXPECT_EQ(r.path.Overflows(), 0u);
    EXPECT_EQ(r.engine.CurrentTsid(), channel.transportStreamId);

    ASSERT_EQ(r.notices.pat.size(), channel.services.size());
    for (size_t i = 0; i < channel.services.size(); ++i) {
        const SimService& s = channel.services[i];
        EXPECT_EQ(r.notices.pat[i].programNumber, s.serviceId);
        EXPECT_EQ(r.notices.pat[i].pmtPid, s.pmtPid);
        // Indexing a map adds an empty list for a missing programme, so a PMT that never came
        // fails the size check below before any entry is read.
        const std::vector<PmtEntry>& pmt = r.notices.pmts[s.serviceId];
        ASSERT_EQ(pmt.size(), 3u);
        EXPECT_EQ(pmt[0].streamType, 0x02);
        EXPECT_EQ(pmt[0].pid, s.videoPid);
        EXPECT_EQ(pmt[1].streamType, 0x0F);
        EXPECT_EQ(pmt[1].pid, s.audioPid);
        EXPECT_EQ(pmt[2].streamType, 0x0D);
        EXPECT_EQ(pmt[2].pid, s.dataPid);
    }
}

// Names, network, clock and the whole 8-day programme as the engine decodes
// them, including the programme that the broadcaster moves half a minute in.
TEST_P(SimBroadcastTest, DecodesEveryNameEventAndTimeAsBroadcast)
{
    const SimChannel& channel = Channel(GetParam());
    // The move at 30 s lies inside the 60 s received, so the engine sees the programme both before
    // and after it.
    constexpr JstSeconds kMoveAfter = 30;
    CDTV_SimTuner tuner(kStart, 0, kMoveAfter);
    Reception r;
    r.Run(tuner, channel.id);

    EXPECT_EQ(r.notices.networkName, channel.name);
    for (const SimService& s : channel.services) {
        char name[kServiceNameSize];
        ASSERT_EQ(r.engine.GetServiceName(s.serviceId, name, sizeof name), 1) << s.serviceId;
        EXPECT_EQ(std::string(name), s.name);
        EXPECT_EQ(r.notices.serviceNames[s.serviceId], s.name);
    }

    // A TOT every 5 s from 21:00:00 on (the tuner may run a little past
    // the minute before it stops).
    ASSERT_GE(r.notices.times.size(), kSeconds / 5);
    // Notice i must carry 75600 + 5 * i seconds: the first is 75600 (21:00:00), the twelfth 75655.
    // A lost or repeated TOT shifts every later one and fails here.
    for (size_t i = 0; i < r.notices.times.size(); ++i) {
        EXPECT_EQ(r.notices.times[i].mjd, 61396u);
        EXPECT_EQ(r.notices.times[i].seconds, 21u * 3600 + 5 * i);
    }

    // Built from the same channel, start and move time as the tuner, so its events are the
    // expected values.
    SimProgramme programme(channel, kStart, kMoveAfter);
    // Integer division cuts the time of day off, leaving midnight of day 61396 as the start of the
    // eight days compared.
    const JstSeconds today = kStart / 86400 * 86400;
    uint32_t checked = 0, openEnded = 0, moved = 0;
    for (size_t i = 0; i < channel.services.size(); ++i) {
        const uint16_t sid = channel.services[i].serviceId;
        for (const SimEvent& e : programme.Events(i, today, today + 8 * 86400, true)) {
            // The record belongs to the caller and has to go back through FreeEvent. The checks in
            // between are EXPECTs, which carry on after a failure, so the release is still
            // reached.
            EventRecord* got = r.engine.Events().GetEventById(sid, e.eventId);
            ASSERT_NE(got, nullptr) << "service " << sid << " event " << e.eventId;
            // Simulation times are seconds counted from day 0, so quotient and remainder by 86400
            // give the day number and the second of the day.
            EXPECT_EQ(got->start.mjd, static_cast<uint32_t>(e.start / 86400));
            EXPECT_EQ(got->start.seconds, static_cast<uint32_t>(e.start % 86400));
            EXPECT_EQ(got->durationSeconds, e.duration);
            // A negative duration marks a programme whose end is not known.
            EXPECT_EQ(HasKnownEnd(*got), e.duration >= 0);
            EXPECT_EQ(std::string(got->name), e.name);
            EXPECT_EQ(std::string(got->text), e.text);
            openEnded += e.duration < 0;
            if (i == 0 && e.eventId == programme.MovedEventId()) {
                ++moved;
                EXPECT_EQ(e.start % 300, 0) << "a move of five minutes keeps the start on the minute";
            }
            CEventStore::FreeEvent(got);
            ++checked;
        }
    }
    // This asks for more than 160 events per service, or 20 a day, so that a nearly empty
    // programme cannot pass. The open-ended count below is for all services of the channel
    // together.
    EXPECT_GT(checked, 8u * 40 * channel.services.size() / 2);
    EXPECT_EQ(openEnded, 8u);
    EXPECT_EQ(moved, 1u);
}

INSTANTIATE_TEST_SUITE_P(Channels, SimBroadcastTest, ::testing::Values(20, 22, 24));

}  // namespace
