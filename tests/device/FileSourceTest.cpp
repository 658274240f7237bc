/*
 * Plays files through CDTV_FileSource and compares what its data callback receives with the bytes
 * on disk, by content, piece size, running total and time. The fixture registers the callback
 * first, then opens the device and starts the transfer. Pieces arrive while the test body runs, so
 * the record they go into is guarded by a mutex. Tests wait for the end or for a number of pieces
 * or bytes, and look at the recorded lists directly once the replay has ended or been stopped.
 */
#include "device/CDTV_FileSource.h"

#include "TsFixtures.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kPiece = CDTV_FileSource::kPieceSize;

// Everything the data callback was handed, with the time it came.
struct Received {
    // Guards the three lists below. They grow together, so index i means the same piece in each of
    // them.
    std::mutex mutex;
    std::vector<Bytes> pieces;
    std::vector<uint64_t> totals;
    std::vector<Clock::time_point> times;

    // The context pointer is the Received object given to SetDataCallback. The bytes are copied,
    // so the record does not depend on the device's buffer after the return.
    static int32_t Callback(const uint8_t* data, uint32_t length, uint32_t low, uint32_t high, void* context)
    {
        auto* self = static_cast<Received*>(context);
        std::lock_guard lock(self->mutex);
        self->pieces.emplace_back(data, data + length);
        // The running total comes in two 32-bit halves: high 1 and low 5 make 4294967301. The high
        // half must be widened before the shift, as shifting a 32-bit value by 32 is undefined.
        self->totals.push_back((uint64_t{high} << 32) | low);
        self->times.push_back(Clock::now());
        return 0;
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return pieces.size();
    }
    // Gives the total the device itself reported last, not a sum of the pieces received, and 0
    // before the first piece.
    uint64_t TotalBytes()
    {
        std::lock_guard lock(mutex);
        return totals.empty() ? 0 : totals.back();
    }
    Bytes Joined()
    {
        std::lock_guard lock(mutex);
        Bytes all;
        for (const Bytes& p : pieces)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    // Empties the three lists together so that their indexes stay in step. Tests call it between
    // replays, while no transfer is running.
    void Clear()
    {
        std::lock_guard lock(mutex);
        pieces.clear();
        totals.clear();
        times.clear();
    }
};

// Bytes that differ from piece to piece, so that a piece out of place or
// played twice shows.
Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    // A fixed start value makes each run see the same bytes. The product wraps at 32 bits by
    // design. Bits 16 to 23 are used because the lowest byte of such a generator repeats every 256
    // steps, which would make pieces look alike.
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// A file under the test's temporary folder, removed afterwards.
class TempFile {
public:
    explicit TempFile(const Bytes& content)
    {
        // The counter keeps several files of one test apart, the process id those of test programs
        // running side by side.
        static int serial = 0;
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("torvex-filesource-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".ts");
        // The stream is closed when the constructor returns, so the whole content is on disk
        // before a device opens the path.
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The file played n times over, cut to length.
Bytes Repeated(const Bytes& file, size_t length)
{
    // Appends whole copies, then cuts: a file of 3 bytes and length 7 gives three copies, 9 bytes,
    // shortened to 7. The file must not be empty unless length is 0, or the loop would not end.
    Bytes out;
    while (out.size() < length)
        out.insert(out.end(), file.begin(), file.end());
    out.resize(length);
    return out;
}

class FileSourceTest : public ::testing::Test {
protected:
    // The callback is set before anything is opened or started, so that the first piece can't be
    // missed. Without further arguments the file is played once, as fast as possible.
    std::unique_ptr<CDTV_FileSource> Make(const std::string& path, double rate = CDTV_FileSource::kUnpaced,
                                          bool loop = false)
    {
        auto device = std::make_unique<CDTV_FileSource>(path, rate, loop);
        device->SetDataCallback(&Received::Callback, &received);
        return device;
    }
    std::unique_ptr<CDTV_FileSource> OpenAndStart(const std::string& path, double rate = CDTV_FileSource::kUnpaced,
                                                  bool loop = false)
    {
        auto device = Make(path, rate, loop);
        // EXPECT is used because ASSERT needs a function returning void. If opening fails, the
        // test still gets a device and goes on.
        EXPECT_EQ(device->Open("", nullptr, nullptr), 1);
        EXPECT_EQ(device->StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint), 1);
        return device;
    }

    // Belongs to the fixture while the devices are locals of the tests, so it outlives any replay
    // that still writes into it.
    Received received;
};

TEST_F(FileSourceTest, PlaysEveryFileOnceInOrderInFullPiecesThenEnds)
{
    // Two edges of the division into pieces: a length that is an exact multiple, after which no
    // empty piece may follow, and a single byte, which must still arrive.
    const TempFile exactPieces(Pattern(2 * kPiece));
    const TempFile oneByte(Pattern(1));
    std::vector<std::string> paths = {std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts", exactPieces.Path(),
                                      oneByte.Path()};
    for (const char* sample : {"isdbs-bs-excerpt.ts", "isdbtb-204-excerpt.ts", "dvbt-si-eit-tot.ts"}) {
        const std::string path = std::string(TORVEX_SAMPLES) + "/" + sample;
        // The recordings are optional and are left out where they are not installed; the other
        // three files are always played.
        if (::access(path.c_str(), R_OK) == 0)
            paths.push_back(path);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        received.Clear();
        const Bytes file = ReadFile(path);
        ASSERT_FALSE(file.empty());
        auto device = OpenAndStart(path);
        ASSERT_TRUE(device->WaitForEnd(10000));

        EXPECT_EQ(received.Joined(), file);
        // Rounds up: 2 * kPiece bytes give 2 pieces, one byte gives 1.
        const size_t pieces = (file.size() + kPiece - 1) / kPiece;
        ASSERT_EQ(received.Count(), pieces);
        uint64_t total = 0;
        for (size_t i = 0; i < pieces; ++i) {
            // The last piece is what the earlier ones leave. For an exact multiple that is again a
            // full kPiece.
            const size_t expected = i + 1 < pieces ? kPiece : file.size() - (pieces - 1) * kPiece;
            EXPECT_EQ(received.pieces[i].size(), expected) << "piece " << i;
            total += received.pieces[i].size();
            // The total handed over with a piece already includes that piece.
            EXPECT_EQ(received.totals[i], total) << "piece " << i;
        }
        EXPECT_EQ(device->GetSuccessfulTransfers(), pieces);
        EXPECT_EQ(device->GetFailedTransfers(), 0u);
        EXPECT_EQ(device->GetTotalBytes(), file.size());
        // The end of the file is like a lost signal: still connected until stopped.
        EXPECT_EQ(device->IsTransferring(), 1);
        EXPECT_EQ(device->StopTransfer(), 1);
        EXPECT_EQ(device->IsTransferring(), 0);
    }
}

TEST_F(FileSourceTest, LoopingStartsOverAtTheEndWithoutGapOrRepeat)
{
    // Not a whole number of pieces, so the end of each pass is a short piece.
    const Bytes file = Pattern(kPiece + 17000);
    const TempFile temp(file);
    auto device = OpenAndStart(temp.Path(), CDTV_FileSource::kUnpaced, true);
    ASSERT_TRUE(WaitFor([&] { return received.TotalBytes() >= 4 * file.size(); }));
    // A looping replay does not report an end, however often it has passed the end of the file.
    EXPECT_FALSE(device->ReachedEnd());
    ASSERT_EQ(device->StopTransfer(), 1);

    const Bytes got = received.Joined();
    // The expectation is cut to the length received, because the stop can come at any piece.
    EXPECT_EQ(got, Repeated(file, got.size()));
    EXPECT_EQ(device->GetTotalBytes(), got.size());
    // The second piece ends the first pass short, and the third starts the file again with a full
    // piece. The gap is not filled up with bytes from the next pass.
    EXPECT_EQ(received.pieces[1].size(), 17000u);
    EXPECT_EQ(received.pieces[2].size(), kPiece);
}

TEST_F(FileSourceTest, EmptyFileEndsAtOnceWithNothingDelivered)
{
    const TempFile empty(Bytes{});
    // Looping matters here: starting over in an empty file would go on without ever delivering a
    // byte, so the end has to be reported in that mode too.
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        auto device = OpenAndStart(empty.Path(), CDTV_FileSource::kUnpaced, loop);
        EXPECT_TRUE(device->WaitForEnd(5000));
        EXPECT_EQ(device->StopTransfer(), 1);
        EXPECT_EQ(received.Count(), 0u);
        EXPECT_EQ(device->GetSuccessfulTransfers(), 0u);
    }
}

TEST_F(FileSourceTest, PacedReplayHandsNoPieceOverBeforeItsLastByteIsDue)
{
    const std::string path = std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts";
    const double mbps = 4.0;
    // Taken before the device starts, so the measured times can only come out longer than the
    // device's own. The check sets a lower limit alone, and a slow machine does not fail it.
    const auto started = Clock::now();
    // Looping, so that the pace is also kept across the end of the file.
    auto device = OpenAndStart(path, mbps, true);
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 8; }));
    device->StopTransfer();

    std::lock_guard lock(received.mutex);
    for (size_t i = 0; i < received.pieces.size(); ++i) {
        // Bytes to seconds: at 4 Mbit/s a running total of 500000 bytes is due after 1 second. The
        // total grows across passes, so the pace is checked over the loop as well.
        const double due = static_cast<double>(received.totals[i]) * 8.0 / (mbps * 1e6);
        const double at = std::chrono::duration<double>(received.times[i] - started).count();
        EXPECT_GE(at, due) << "piece " << i << " of " << received.totals[i] << " bytes";
    }
}

TEST_F(FileSourceTest, StopDoesNotWaitForASlowReplaysNextPiece)
{
    const std::string path = std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts";
    // The first piece would be due after about 26 seconds.
    auto device = OpenAndStart(path, 0.01);
    // The scenario: time for the replay to settle into its wait for that
    // piece. Nothing shows that it has; a stop that comes before it is only
    // an easier case, so the test cannot fail for that reason.
    std::this_thread::sleep_for(50ms);
    const auto before = Clock::now();
    EXPECT_EQ(device->StopTransfer(), 1);
    // Far below the 26 seconds of the wait, yet generous enough for a busy machine.
    EXPECT_LT(Clock::now() - before, 3s);
    // Stopping gives up the piece being waited for instead of handing it over early, and it does
    // not count as reaching the end.
    EXPECT_EQ(received.Count(), 0u);
    EXPECT_FALSE(device->ReachedEnd());
}

TEST_F(FileSourceTest, RestartPlaysFromTheStartWithFreshCounters)
{
    const Bytes file = Pattern(10 * kPiece);
    const TempFile temp(file);
    // About 30 ms a piece: stopped after the first, well before the end.
    auto device = OpenAndStart(temp.Path(), 8.7);
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 1; }));
    ASSERT_EQ(device->StopTransfer(), 1);
    EXPECT_LT(received.Count(), 10u);

    // Done between stop and start, so that nothing from the first run is mixed with the second.
    received.Clear();
    ASSERT_EQ(device->StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint), 1);
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 2; }));
    ASSERT_EQ(device->StopTransfer(), 1);
    const Bytes got = received.Joined();
    // Played once, the file can't give more than its own length, so what came must be its
    // beginning. A replay resumed where it was stopped would differ from the first byte on.
    EXPECT_EQ(got, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(got.size())));
    // The first total is one piece again, not a continuation of the earlier run.
    EXPECT_EQ(received.totals[0], kPiece);
    EXPECT_EQ(device->GetTotalBytes(), got.size());
    EXPECT_EQ(device->GetSuccessfulTransfers(), received.Count());
}

TEST_F(FileSourceTest, StartsOnceAndStopsOnlyWhatRuns)
{
    const std::string path = std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts";
    auto device = Make(path, CDTV_FileSource::kUnpaced, true);
    EXPECT_EQ(device->StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint), 0) << "closed";
    ASSERT_EQ(device->Open("", nullptr, nullptr), 1);
    EXPECT_EQ(device->Open("", nullptr, nullptr), 0) << "already open";
    EXPECT_EQ(device->IsOpen(), 1);
    EXPECT_EQ(device->StopTransfer(), 0) << "not running";
    EXPECT_EQ(device->StartTransfer(1, CDTV_FileSource::kInEndpoint, kNoEndpoint), 0) << "no second device";
    ASSERT_EQ(device->StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint), 1);
    EXPECT_EQ(device->StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint), 0) << "already running";
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 3; }));

    // Close stops the replay; nothing arrives after it.
    device->Close();
    EXPECT_EQ(device->IsOpen(), 0);
    EXPECT_EQ(device->IsTransferring(), 0);
    const size_t count = received.Count();
    // An absence: a replay still running would deliver in this time.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(received.Count(), count);

    // So does destruction.
    device = OpenAndStart(path, CDTV_FileSource::kUnpaced, true);
    // The record still holds the pieces of the first device, so three new ones mean count + 3.
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= count + 3; }));
    // Destroyed in mid-replay, without a stop or close first. The destructor must have ended the
    // delivery by the time it returns.
    device.reset();
    const size_t after = received.Count();
    // An absence, as after Close.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(received.Count(), after);
}

TEST_F(FileSourceTest, RefusesToOpenWhatItCannotPlay)
{
    const std::string good = std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts";
    // The rate cases use a file that plays, and the path cases a valid rate, so each row has a
    // single reason to be refused.
    const struct {
        const char* what;
        std::string path;
        double rate;
    } cases[] = {
        {"missing file", good + ".missing", CDTV_FileSource::kUnpaced},
        {"folder", TORVEX_TEST_DATA, CDTV_FileSource::kUnpaced},
        {"character device", "/dev/zero", CDTV_FileSource::kUnpaced},
        {"negative rate", good, -1.0},
        {"rate not a number", good, std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Construction accepts anything; the refusal comes from Open. Afterwards the device must
        // look closed: no devices, no endpoints, and no start.
        CDTV_FileSource device(c.path, c.rate);
        EXPECT_EQ(device.Open("", nullptr, nullptr), 0);
        EXPECT_EQ(device.IsOpen(), 0);
        EXPECT_EQ(device.GetDeviceCount(), 0u);
        EXPECT_EQ(device.GetEndpointCount(0), 0u);
        EXPECT_EQ(device.StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint), 0);
    }
}

TEST_F(FileSourceTest, OffersOneBulkInEndpointNamedAfterTheFileAndNoChannels)
{
    auto device = Make(std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts");
    ASSERT_EQ(device->Open("", nullptr, nullptr), 1);
    EXPECT_EQ(device->GetCaps(), 0u);
    EXPECT_EQ(device->GetDeviceCount(), 1u);
    char name[80];
    ASSERT_EQ(device->GetDeviceName(0, name, sizeof name), 1);
    // The file name without its folder.
    EXPECT_STREQ(name, "ffmpeg-mpeg2-2s.ts");

    ASSERT_EQ(device->GetEndpointCount(0), 1u);
    EndpointInfo info{};
    ASSERT_EQ(device->GetEndpointInfo(0, 0, &info), 1);
    // 7 and 5 are the length and the type of a standard USB endpoint descriptor.
    EXPECT_EQ(info.length, 7);
    EXPECT_EQ(info.descriptorType, 5);
    EXPECT_EQ(info.attributes, 2) << "bulk, or the main window does not list it";
    // The top bit of an endpoint address gives the direction, set for IN. The address 0x04 refused
    // below has it clear.
    EXPECT_NE(info.address & 0x80, 0) << "IN";
    EXPECT_EQ(device->CheckEndpoint(0, info.address), 1);
    EXPECT_EQ(device->CheckEndpoint(0, 0x04), 0);
    EXPECT_EQ(device->GetEndpointInfo(0, 1, &info), 0);
}

}  // namespace
