// The main window's outputs going wrong while the stream runs: a disk that
// fills up under a recording, UDP sends that fail.
#include "app/CMainWnd.h"
#include "output/CUdpSend.h"
#include "FillingDisk.h"
#include "LoopbackReceiver.h"
#include "MainWndFakes.h"
#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "ts/TsNotify.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <fstream>
#include <vector>
#include <iterator>
#include <unistd.h>

using namespace torvex;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kLowDisk = 200 * kMiB;

class OutputFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("torvex-app-outfault-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ui.saveAnswers = {(dir / "filling.ts").string()};
        wnd = std::make_unique<CMainWnd>(ui, poster);
        wnd->SetConfigDir(dir.string());
        wnd->SetDeviceFactory([] { return std::make_unique<FakeDevice>(); });
    }
    void TearDown() override
    {
        wnd.reset();
        fs::remove_all(dir);
    }

    // Hands the recorder packets of tap 0, as the processing thread does,
    // continuing the numbered stream where the last call ended.
    void Feed(uint64_t bytes)
    {
        for (uint64_t n = 0; n < bytes; n += 188) {
            uint8_t packet[188];
            for (size_t i = 0; i < sizeof packet; ++i)
                packet[i] = static_cast<uint8_t>((fed + i) % 253);
            packet[0] = 0x47;
            expected.insert(expected.end(), packet, packet + sizeof packet);
            fed += sizeof packet;
            CMainWnd::OnStreamEvent(TSN_PACKET, 0, packet, sizeof packet, wnd.get());
        }
    }

    std::string File() const
    {
        std::ifstream in(dir / "filling.ts", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void StartSending(const std::string& address, uint16_t port, uint32_t size)
    {
        view.c(IDC_UDP_ADDRESS).text = address;
        view.c(IDC_UDP_PORT).text = std::to_string(port);
        view.c(IDC_UDP_SIZE).text = std::to_string(size);
        view.Click(*wnd, IDC_SEND);
    }

    ScriptedUiServices ui;
    ManualPoster poster;
    FakeView view;
    std::unique_ptr<CMainWnd> wnd;
    fs::path dir;
    uint64_t fed = 0;
    std::string expected;
};

TEST_F(OutputFaultTest, DiskThatFillsStopsTheRecordingAndKeepsWhatWasWritten)
{
    // Room for one and a half blocks; at that point the volume is down to
    // the low-disk limit.
    FillingDisk disk;
    disk.capacity = kMiB + kMiB / 2;
    disk.floor = kLowDisk;
    wnd->SetFreeSpaceQuery(disk.FreeSpace());
    wnd->SetRecFileWriter(disk.Writer());
    wnd->OnInitDialog(&view);
    view.Click(*wnd, IDC_CONNECT);
    view.Click(*wnd, IDC_RECORD);
    ASSERT_TRUE(wnd->IsRecording());

    Feed(kMiB + 188);  // the first block goes to disk whole
    wnd->RefreshStatus();
    EXPECT_TRUE(wnd->IsRecording());
    EXPECT_EQ(view.c(IDC_REC_STATE).text, "録画中 1 MByte");
    EXPECT_EQ(view.c(IDC_FREE_SPACE).text, "空き 200 MByte");

    // The second block finds only half its room: the write fails, and a
    // failed write alone does not end the recording.
    Feed(kMiB);
    EXPECT_EQ(disk.refusals, 1);
    EXPECT_TRUE(wnd->IsRecording());

    // The next refresh sees the disk at the limit and stops.
    wnd->RefreshStatus();
    EXPECT_FALSE(wnd->IsRecording());
    ASSERT_EQ(ui.shown.size(), 2u);  // the save dialog, then the message
    EXPECT_EQ(ui.shown[1].text, "録画先ディスク容量が少ないので録画停止しました。");
    EXPECT_EQ(ui.shown[1].caption, "ERROR");
    EXPECT_EQ(view.c(IDC_REC_STATE).text, "録画停止中");
    EXPECT_FALSE(view.c(IDC_RECORD).checked);

    // The stream goes on without a recorder, the program stays connected,
    // and the file holds exactly the bytes the disk took, in order.
    Feed(10 * 188);
    wnd->RefreshStatus();
    EXPECT_TRUE(wnd->IsConnected());
    EXPECT_EQ(ui.shown.size(), 2u);
    const std::string file = File();
    ASSERT_EQ(file.size(), disk.capacity);
    EXPECT_EQ(file, expected.substr(0, file.size()));
}

// A loopback port that was free a moment ago: nobody listens there.
uint16_t UnusedLoopbackPort() { return LoopbackReceiver().Port(); }

TEST_F(OutputFaultTest, FailingUdpSendsLeaveTheRecordingWhole)
{
    const LoopbackReceiver sink;
    const uint16_t sinkPort = sink.Port();
    struct Case {
        const char* what;
        uint16_t port;
        uint32_t size;
        const char* udpLine;  // after 2 MiB handed over
        CUdpSend::DatagramWriter writer;  // the socket's when empty
    };
    const auto refuseAll = [](const uint8_t*, uint32_t) { return CUdpSend::WriteResult::Failed; };
    const Case cases[] = {
        // Nothing tells an unconnected sender that nobody listens: it counts on.
        {"a port nobody listens on", UnusedLoopbackPort(), 1316, "送信中(127.0.0.1) 2 MByte", {}},
        // Every send refused by the system: nothing counts as sent.
        {"every send refused", sinkPort, 1316, "送信バッファ中", refuseAll},
        // A size no datagram carries is refused for the default of 32767:
        // 64 datagrams leave, just short of 2 MiB.
        {"a size larger than UDP carries", sinkPort, kMaxUdpPayload + 1000, "送信中(127.0.0.1) 1 MByte", {}},
    };
    wnd->OnInitDialog(&view);
    view.Click(*wnd, IDC_CONNECT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.saveAnswers = {(dir / "filling.ts").string()};
        expected.clear();
        view.Click(*wnd, IDC_RECORD);
        ASSERT_TRUE(wnd->IsRecording());
        wnd->SetUdpWriter(c.writer);
        StartSending("127.0.0.1", c.port, c.size);
        ASSERT_TRUE(wnd->IsSending());

        Feed(2 * kMiB + 4 * 188);
        wnd->RefreshStatus();
        EXPECT_EQ(view.c(IDC_UDP_STATE).text, c.udpLine);
        EXPECT_TRUE(wnd->IsSending());
        EXPECT_TRUE(wnd->IsRecording());
        EXPECT_EQ(view.c(IDC_REC_STATE).text, "録画中 2 MByte");

        view.Click(*wnd, IDC_SEND);
        view.Click(*wnd, IDC_RECORD);
        EXPECT_FALSE(wnd->IsSending());
        EXPECT_FALSE(wnd->IsRecording());
        EXPECT_TRUE(File() == expected) << File().size() << " bytes of " << expected.size();
    }
    // The sends failed quietly: the only dialogs were the save dialogs.
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_TRUE(wnd->IsConnected());
}

// The link takes half the stream's rate, as a network at 8 Mbit/s does
// under a 16 Mbit/s broadcast, and says so instead of making the sender wait.
TEST_F(OutputFaultTest, SlowNetworkDropsCountedDatagramsAndTheRecordingStaysWhole)
{
    constexpr uint32_t kSize = 1316;
    std::vector<std::string> delivered;
    wnd->SetUdpWriter([&](const uint8_t* data, uint32_t length) {
        if ((delivered.size() + 1) * kSize * 2 > fed)
            return CUdpSend::WriteResult::WouldBlock;
        delivered.emplace_back(reinterpret_cast<const char*>(data), length);
        return CUdpSend::WriteResult::Sent;
    });
    wnd->OnInitDialog(&view);
    view.Click(*wnd, IDC_CONNECT);
    view.Click(*wnd, IDC_RECORD);
    StartSending("127.0.0.1", 9, kSize);
    ASSERT_TRUE(wnd->IsSending());

    Feed(8 * kMiB);
    wnd->RefreshStatus();
    view.Click(*wnd, IDC_RECORD);
    EXPECT_TRUE(File() == expected) << File().size() << " bytes of " << expected.size();

    // Half the stream left; of the rest all but the bounded backlog was dropped.
    const std::string state = view.c(IDC_UDP_STATE).text;
    const size_t line = state.find("\n破棄 ");
    ASSERT_NE(line, std::string::npos) << state;
    EXPECT_EQ(state.substr(0, line), "送信中(127.0.0.1) 3 MByte");  // just under 4 MiB
    EXPECT_GE((delivered.size() + 1) * kSize * 2, fed);
    const uint64_t dropped = std::stoull(state.substr(line + std::strlen("\n破棄 ")));
    const uint64_t unsent = fed - delivered.size() * kSize;
    EXPECT_GE(dropped * kSize, unsent - kMiB - kSize);
    EXPECT_LE(dropped * kSize, unsent);
    // What arrived is whole datagrams of the stream in order, each at its own
    // place: the drops took whole ones and cut none.
    size_t at = 0;
    for (const std::string& d : delivered) {
        ASSERT_EQ(d.size(), kSize);
        while (at + kSize <= expected.size() && expected.compare(at, kSize, d) != 0)
            at += kSize;
        ASSERT_LE(at + kSize, expected.size()) << "a datagram that is no slice of the stream";
        at += kSize;
    }
    EXPECT_TRUE(wnd->IsSending());
}

}  // namespace
