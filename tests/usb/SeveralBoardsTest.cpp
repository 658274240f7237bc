// Several identical boards on the bus: each is listed with a stable identity,
// chosen by it, and streams into its own receive path; a board that will not
// open says why.
#include "EmulatedFx2Board.h"
#include "TsFixtures.h"
#include "UsbReceiver.h"
#include "app/DeviceFactory.h"
#include "platform/LibusbTransport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace torvex;

namespace {

using namespace std::chrono_literals;

// The bed is a fixture member, so it exists before a test body creates its boards and outlives
// them, as they are locals that hold a reference to it.
class SeveralBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsbTestbed::Preloaded())
            GTEST_SKIP() << "needs LD_PRELOAD=libumockdev-preload.so.0";
    }
    // The bus keeps its default of 1, so the board's path is "1-" followed by the port: At(3) sits
    // at "1-3".
    static EmulatedFx2Board::Config At(int port, std::string serial = "")
    {
        EmulatedFx2Board::Config c;
        c.port = port;
        c.serial = std::move(serial);
        return c;
    }
    UsbTestbed bed_;
};

TEST_F(SeveralBoards, EachIsListedByPortPathAndSerialAndOpenedByEitherOrByIndex)
{
    // The boards are created in the port order 3, 1, 2, 10, so a list in order of creation would
    // fail the checks below.
    EmulatedFx2Board first(bed_, At(3, "TVX-0001"), {});
    EmulatedFx2Board second(bed_, At(1), {});  // no serial string
    EmulatedFx2Board other(bed_, [] { auto c = At(2); c.product = 0x1234; return c; }(), {});
    EmulatedFx2Board tenth(bed_, At(10), {});

    const std::vector<UsbBoard> boards = LibusbTransport::Enumerate(DefaultFx2Ids());
    ASSERT_EQ(boards.size(), 3u);  // the board of another id is left out
    EXPECT_EQ(boards[0].path, "1-1");
    EXPECT_EQ(boards[0].serial, "");
    EXPECT_EQ(boards[1].path, "1-3");
    EXPECT_EQ(boards[1].serial, "TVX-0001");
    EXPECT_EQ(boards[1].id, (UsbId{0x04B4, 0x1004}));
    // Compared as text, "1-10" would come before "1-3".
    EXPECT_EQ(boards[2].path, "1-10");  // ports in numeric order

    // A bare number is an index into the list, not a port: "1" opens the second board, at 1-3,
    // although another sits on port 1. "3" opens nothing, since the three listed boards have
    // indexes 0 to 2, and "1-2" names the board whose product id is not accepted.
    const struct {
        const char* choice;
        const char* opened;  // nullptr: nothing opens
    } cases[] = {{"", "1-1"}, {"1-3", "1-3"}, {"TVX-0001", "1-3"}, {"1", "1-3"}, {"0", "1-1"},
                 {"2", "1-10"}, {"1-2", nullptr}, {"3", nullptr}, {"TVX-0002", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        LibusbTransport usb;
        usb.Choose(c.choice);
        ASSERT_EQ(usb.Open(DefaultFx2Ids()), c.opened != nullptr);
        if (c.opened)
            EXPECT_EQ(usb.Board().path, c.opened);
        else
            EXPECT_EQ(usb.LastOpenError(), UsbOpenError::NoDevice);
        usb.Close();
    }
}

// One receiver picks its board by serial and the other by path. Comparing each tap with its own
// source shows that neither path took packets of the other stream.
TEST_F(SeveralBoards, TwoBoardsStreamTheirOwnStreamsAtOnceIntoTwoReceivePaths)
{
    const Bytes streamA = NumberedStream(4000, 0), streamB = NumberedStream(3000, 77);
    EmulatedFx2Board::Config a = At(1, "A1"), b = At(2, "B2");
    // At 188 bytes a packet the streams are 752000 and 564000 bytes, which take about 0.19 s and
    // 0.14 s at this rate.
    a.bytesPerSecond = b.bytesPerSecond = 4e6;  // both run at once, neither hurries through alone
    EmulatedFx2Board boardA(bed_, a, streamA);
    EmulatedFx2Board boardB(bed_, b, streamB);
    UsbReceiver rxA("A1"), rxB("1-2");
    ASSERT_TRUE(rxA.Start());
    ASSERT_TRUE(rxB.Start());
    EXPECT_TRUE(WaitFor([&] { return rxA.device.GetTotalBytes() == streamA.size(); }, 10s));
    EXPECT_TRUE(WaitFor([&] { return rxB.device.GetTotalBytes() == streamB.size(); }, 10s));
    rxA.Finish();
    rxB.Finish();
    EXPECT_TRUE(rxA.Tap0() == streamA);
    EXPECT_TRUE(rxB.Tap0() == streamB);
}

// Each case has its own device, and the inner scopes end the earlier device and board before the
// next case begins.
TEST_F(SeveralBoards, ABoardThatWillNotOpenSaysWhetherItIsMissingBusyOrNotPermitted)
{
    {
        CDTV_EzUSBFX2_Direct_Quorvin device(std::make_unique<LibusbTransport>());
        EXPECT_EQ(device.Open("", nullptr, nullptr), 0);
        // rfind with position 0 matches at the start only, so the message has to begin with these
        // words.
        EXPECT_EQ(DeviceOpenFailure("fx2", &device).rfind("no tuner found", 0), 0u) << DeviceOpenFailure("fx2", &device);
    }
    {
        EmulatedFx2Board::Config busy = At(1);
        busy.busy = true;
        EmulatedFx2Board board(bed_, busy, {});
        CDTV_EzUSBFX2_Direct_Quorvin device(std::make_unique<LibusbTransport>());
        EXPECT_EQ(device.Open("", nullptr, nullptr), 0);
        EXPECT_NE(DeviceOpenFailure("fx2", &device).find("busy"), std::string::npos) << DeviceOpenFailure("fx2", &device);
    }
    // Returns rather than skips, because the two cases above have already been checked.
    if (::geteuid() == 0)
        return;  // root opens a node whatever its mode
    EmulatedFx2Board::Config locked = At(2);
    locked.readable = false;
    EmulatedFx2Board board(bed_, locked, {});
    CDTV_EzUSBFX2_Direct_Quorvin device(std::make_unique<LibusbTransport>());
    EXPECT_EQ(device.Open("", nullptr, nullptr), 0);
    const std::string text = DeviceOpenFailure("fx2", &device);
    EXPECT_NE(text.find("70-torvex-fx2.rules"), std::string::npos) << text;
    EXPECT_NE(text.find("plugdev"), std::string::npos) << text;
}

// The program runs as a child process, which finds the emulated bus through the environment it
// inherits. The boards answer on umockdev's thread, so this one may block while the child runs.
TEST_F(SeveralBoards, TheCommandLineListsTheBoardsAndReceivesFromTheChosenOne)
{
    const char* bin = std::getenv("TORVEX_BIN_DIR");
    if (!bin)
        GTEST_SKIP() << "TORVEX_BIN_DIR not set (run through ctest)";
    const std::string cli = std::string(bin) + "/cli/torvex-cli";
    // The process id keeps test processes running at the same time from overwriting each other's
    // output.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("torvex-usb-devices-" + std::to_string(::getpid()));
    // Waits for the command to end and returns its exit code with stdout and stderr together; the
    // code is -1 when it did not exit normally.
    const auto run = [&](const std::string& args) {
        const int status = std::system((cli + " " + args + " >" + out.string() + " 2>&1").c_str());
        std::ifstream f(out);
        std::string text{std::istreambuf_iterator<char>(f), {}};
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, text);
    };
    {
        // This has to run before the first board is created below.
        const auto [code, text] = run("devices");
        EXPECT_EQ(code, 5);
        EXPECT_NE(text.find("no tuner found"), std::string::npos) << text;
    }
    EmulatedFx2Board first(bed_, At(1), {});
    EmulatedFx2Board::Config paced = At(4, "TVX-9");
    paced.bytesPerSecond = 2e6;
    // These 3.76 MB last 1.88 s at the paced rate, longer than the one-second scan.
    EmulatedFx2Board second(bed_, paced, NumberedStream(20000));
    const auto [code, text] = run("devices");
    EXPECT_EQ(code, 0) << text;
    // A board without a serial shows "-" in the last column.
    EXPECT_EQ(text, "0\tfx2:1-1\t04b4:1004\t-\n1\tfx2:1-4\t04b4:1004\tTVX-9\n");

    const auto [scanCode, scanText] = run("scan --device fx2:TVX-9 --seconds 1");
    EXPECT_EQ(scanCode, 0) << scanText;
    EXPECT_GT(second.GetCounters().completed, 0u) << scanText;
    EXPECT_EQ(first.GetCounters().completed, 0u);

    // Unplugged while it receives, the board ends the run with a message and
    // the device-error status instead of waiting out its seconds.
    std::FILE* scan = ::popen((cli + " scan --device fx2:1-4 --seconds 600 --no-status 2>&1").c_str(), "r");
    ASSERT_NE(scan, nullptr);
    // The counter still holds the transfers of the first scan, so only growth beyond it shows that
    // this scan is receiving before the board is pulled.
    const uint32_t before = second.GetCounters().completed;
    EXPECT_TRUE(WaitFor([&] { return second.GetCounters().completed > before + 3; }, 10s));
    second.Unplug();
    std::string said;
    char buffer[256];
    // Reads until the scan closes its output; pclose then collects its exit status.
    while (std::fgets(buffer, sizeof buffer, scan))
        said += buffer;
    const int status = ::pclose(scan);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 5) << said;
    EXPECT_NE(said.find("unplugged"), std::string::npos) << said;
    std::filesystem::remove(out);
}

}  // namespace

namespace {

// The desktop program lists the boards by GetDeviceName and starts the one
// picked by its index in that list.
TEST_F(SeveralBoards, TheDeviceListNamesEveryBoardAndStartsThePickedOne)
{
    // Both streams have the same length, so the byte count cannot tell the boards apart; the
    // comparison of tap 0 at the end does.
    EmulatedFx2Board first(bed_, At(1), NumberedStream(500, 1));
    EmulatedFx2Board second(bed_, At(2, "TVX-2"), NumberedStream(500, 2));
    UsbReceiver rx("TVX-2");
    ASSERT_EQ(rx.device.Open("", nullptr, nullptr), 1);
    ASSERT_EQ(rx.device.GetDeviceCount(), 2u);
    char name[80];
    // The board in use heads the list.
    ASSERT_EQ(rx.device.GetDeviceName(0, name, sizeof name), 1);
    EXPECT_STREQ(name, "Torvex 1-2 TVX-2");
    ASSERT_EQ(rx.device.GetDeviceName(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Torvex 1-1");
    EXPECT_EQ(rx.device.GetDeviceName(2, name, sizeof name), 0);

    // Starts only the path, since rx.Start() would go on to stream from index 0, the board already
    // open.
    ASSERT_TRUE(rx.path.Start());
    // Index 1 is 1-1 in the list just read, so the device has to leave 1-2, which it opened by its
    // serial.
    ASSERT_EQ(rx.device.StartTransfer(1, 0x86, kNoEndpoint), 1);
    EXPECT_TRUE(WaitFor([&] { return rx.device.GetTotalBytes() == 500u * 188; }, 10s));
    EXPECT_EQ(rx.device.OpenBoardPath(), "1-1");
    rx.Finish();
    EXPECT_TRUE(rx.Tap0() == NumberedStream(500, 1));
    EXPECT_EQ(second.GetCounters().completed, 0u);
}

}  // namespace
