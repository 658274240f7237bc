// A manual recording on a disk that fills up while it runs.
#include "app/CMainWnd.h"
#include "FillingDisk.h"
#include "MainWndFakes.h"
#include "platform/Poster.h"
#include "platform/UiServices.h"
#include "ts/TsNotify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kLowDisk = 200 * kMiB;

class RecordingFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("torvex-app-recfault-" + std::to_string(::getpid()));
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

    ScriptedUiServices ui;
    ManualPoster poster;
    FakeView view;
    std::unique_ptr<CMainWnd> wnd;
    fs::path dir;
    uint64_t fed = 0;
    std::string expected;
};

TEST_F(RecordingFaultTest, DiskThatFillsStopsTheRecordingAndKeepsWhatWasWritten)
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

}  // namespace
