/*
 * Drives a CMainWnd through a fake view, a fake device and scripted dialogs, and checks what the
 * user would see, what is stored and what reaches the device. A test sets configure and the INI
 * text first, then calls Init, which loads the settings and opens the device, and Connect, which
 * starts the processing thread. Stream data goes in through the static callbacks OnReceive and
 * OnStreamEvent, with the window as context. Tests that depend on exact times replace the tick
 * source with FakeNow and move g_now by hand.
 */
#include "app/CMainWnd.h"
#include "LoopbackReceiver.h"
#include "MainWndFakes.h"
#include "TsFixtures.h"
#include "WaitFor.h"
#include "platform/IniFile.h"
#include "platform/ManualPoster.h"
#include "platform/Tick.h"
#include "support/ScriptedUiServices.h"
#include "ts/CTsProcessor.h"
#include "ts/EventRecord.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <map>
#include <thread>

using namespace torvex;

namespace fs = std::filesystem;

namespace {

// Milliseconds in 32 bits, so additions wrap: 0xFFFFF000 plus 7000 is 2904. The value carries over
// from one test to the next, so a test that relies on the clock sets its own start.
uint32_t g_now = 0;
uint32_t FakeNow() { return g_now; }

// Gives a test an empty directory of its own. The process id keeps parallel runs apart, and
// removing first clears what an aborted run with the same id left behind.
fs::path FreshDir(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("torvex-app-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Valid only while a test runs, SetUp included: outside one, gtest has no current test info and
// returns null.
std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

}  // namespace

// Fixture with one window and its fakes. wnd is declared after ui, poster and view, so it is
// destroyed before the objects it was given.
class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = FreshDir(TestName());
        wnd = std::make_unique<CMainWnd>(ui, poster);
        wnd->SetConfigDir(dir.string());
        // The window takes ownership of the new device; the device member is only a borrowed
        // pointer for the checks and ends with that object. configure runs inside the factory, so
        // changing it after Init comes too late for a device already made.
        wnd->SetDeviceFactory([this] {
            auto d = std::make_unique<FakeDevice>();
            device = d.get();
            configure(*d);
            return d;
        });
    }

    void TearDown() override
    {
        // The window goes before its directory, so that anything it still writes while being
        // destroyed is removed as well.
        wnd.reset();
        fs::remove_all(dir);
    }

    void Init()
    {
        // The settings come first because OnInitDialog fills the controls and places the windows
        // from them. A test that needs an INI file must write it before this.
        wnd->LoadSettings();
        wnd->OnInitDialog(&view);
    }

    // Connects and waits until the processing thread has its engine.
    void Connect()
    {
        view.Click(*wnd, IDC_CONNECT);
        // A failed assertion leaves only this helper, not the calling test, which goes on and
        // should check the state it depends on.
        ASSERT_TRUE(wnd->IsConnected()) << "messages: " << ui.Messages().size();
        ASSERT_TRUE(WaitFor([this] { return wnd->WithEngine([](CTsProcessor&) {}); }));
    }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the window loads it.
    void WriteIni(const std::string& text) { std::ofstream(dir / "torvex.ini") << text; }

    // Connects and starts a recording with automatic names into dir/rec, the folder returned.
    fs::path StartAutomaticRecording()
    {
        const fs::path rec = dir / "rec";
        // The folder has to exist before the recording starts, because the window refuses a
        // missing one and does not create it.
        fs::create_directories(rec);
        WriteIni("[Torvex_M]\nREC_AUTOFILENAME=1\nREC_AUTOPATH=" + rec.string() + "\n");
        Init();
        Connect();
        view.c(IDC_REC_TIME).text = "0";
        view.Click(*wnd, IDC_RECORD);
        return rec;
    }

    // The recordings in a folder, without the error logs beside them.
    static std::vector<fs::path> Recordings(const fs::path& folder)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".ts")
                files.push_back(e.path());
        return files;
    }

    ScriptedUiServices ui;
    ManualPoster poster;
    FakeView view;
    FakeDevice* device = nullptr;
    // Runs on a FakeDevice before the window sees it; the default leaves the fake as built.
    std::function<void(FakeDevice&)> configure = [](FakeDevice&) {};
    std::unique_ptr<CMainWnd> wnd;
    fs::path dir;
};

// ---- start-up and lists

TEST_F(MainWndTest, WithoutTunerTheDialogStaysBareAndConnectDoesNothing)
{
    // An open result of 0 plays a machine without a tuner. Init then creates no tool windows and
    // no status bar, and a click on connect has to end quietly: not connected, button unchecked,
    // no dialog.
    configure = [](FakeDevice& d) { d.openResult = 0; };
    Init();
    EXPECT_FALSE(view.statusBar);
    EXPECT_EQ(view.channel, nullptr);
    EXPECT_EQ(view.service, nullptr);
    EXPECT_EQ(view.schedule, nullptr);
    EXPECT_TRUE(view.ItemTexts(IDC_DEVICE_LIST).empty());

    view.Click(*wnd, IDC_CONNECT);
    EXPECT_FALSE(wnd->IsConnected());
    EXPECT_FALSE(view.c(IDC_CONNECT).checked);
    EXPECT_TRUE(ui.shown.empty());
}

// No INI file is written here, so the texts are the built-in defaults. Recording and sending stay
// disabled until there is a connection.
TEST_F(MainWndTest, StartUpFillsControlsFromDefaultSettings)
{
    Init();
    EXPECT_TRUE(view.statusBar);
    EXPECT_EQ(view.c(IDC_UDP_ADDRESS).text, "localhost");
    EXPECT_EQ(view.c(IDC_UDP_PORT).text, "1234");
    EXPECT_EQ(view.c(IDC_UDP_SIZE).text, "32767");
    EXPECT_EQ(view.c(IDC_REC_TIME).text, "0");
    // No stored position: the window stays where it is, which is remembered.
    EXPECT_EQ(wnd->GetSettings().posX, 120);
    EXPECT_EQ(wnd->GetSettings().posY, 80);
    EXPECT_TRUE(view.channelStart.noPosition);
    EXPECT_FALSE(view.channelStart.show);
    EXPECT_EQ(view.schedule->loaded, (dir / "schedule.ini").string());
    EXPECT_EQ(view.schedule->folder, wnd->GetSettings().recAutoPath);

    EXPECT_EQ(view.ItemTexts(IDC_DEVICE_LIST), std::vector<std::string>{"Fake tuner 0"});
    EXPECT_EQ(view.c(IDC_DEVICE_LIST).selected, 0);
    EXPECT_TRUE(view.c(IDC_CONNECT).enabled);
    EXPECT_FALSE(view.c(IDC_RECORD).enabled);
    EXPECT_FALSE(view.c(IDC_SEND).enabled);
    EXPECT_EQ(view.c(IDC_RECORD).text, "録画開始");
    EXPECT_EQ(view.c(IDC_SEND).text, "送信開始");
    // Not the FX2 board: its firmware option is hidden.
    EXPECT_FALSE(view.c(IDC_QUORVIN_INIT).visible);
}

// The main window is moved, which shows in view.x and view.y, while the tool windows receive their
// stored place as start values when they are created.
TEST_F(MainWndTest, StoredPositionsPlaceEveryWindow)
{
    WriteIni("[Torvex_M]\r\nPOS_X=300\r\nPOS_Y=200\r\nCHWND_POS_X=5\r\nCHWND_POS_Y=6\r\nCHWND_SHOW=1\r\n"
             "FILTWND_POS_X=-30000\r\nFILTWND_POS_Y=50\r\nSCHEDULE_POS_X=7\r\nSCHEDULE_POS_Y=8\r\n"
             "SCHEDULE_SIZE_X=640\r\nSCHEDULE_SIZE_Y=480\r\nSCHEDULE_SHOW=1\r\n");
    Init();
    EXPECT_EQ(view.x, 300);
    EXPECT_EQ(view.y, 200);
    EXPECT_FALSE(view.channelStart.noPosition);
    EXPECT_EQ(view.channelStart.x, 5);
    EXPECT_TRUE(view.channel->visible);
    // One coordinate at -30000 is no stored position at all.
    EXPECT_TRUE(view.serviceStart.noPosition);
    EXPECT_EQ(view.serviceStart.y, 0);
    EXPECT_EQ(view.scheduleStart.width, 640);
    EXPECT_TRUE(view.schedule->visible);
}

// Each list item pairs a label with an endpoint number, and the out list begins with なし (none)
// under 0xFFFF. Storing 0xFFFF as lastEpOut must therefore select that item and not fall back on
// 0x04.
TEST_F(MainWndTest, EndpointListsHoldBulkEndpointsAndPreferTheStoredOnes)
{
    Init();
    EXPECT_EQ(view.ItemTexts(IDC_EP_IN), std::vector<std::string>{"0x86"});
    EXPECT_EQ(view.ItemTexts(IDC_EP_OUT), (std::vector<std::string>{"なし", "0x04"}));
    EXPECT_EQ(view.c(IDC_EP_OUT).items[0].second, 0xFFFFu);
    EXPECT_EQ(view.SelectedText(IDC_EP_IN), "0x86");
    EXPECT_EQ(view.SelectedText(IDC_EP_OUT), "0x04");
    EXPECT_TRUE(view.c(IDC_EP_IN).enabled);

    wnd->GetSettings().lastEpOut = 0xFFFF;
    wnd->OnDeviceSelectionChanged();
    EXPECT_EQ(view.SelectedText(IDC_EP_OUT), "なし");
}

TEST_F(MainWndTest, DeviceWithoutBulkInLeavesTheInListEmptyAndDisabled)
{
    // The top bit of 0x04 is clear, which in USB marks an out endpoint. The in list stays empty,
    // so there is nothing to receive from and connecting gives up without a message.
    configure = [](FakeDevice& d) { d.endpoints = {FakeDevice::Endpoint(0x04, 2)}; };
    Init();
    EXPECT_TRUE(view.ItemTexts(IDC_EP_IN).empty());
    EXPECT_FALSE(view.c(IDC_EP_IN).enabled);
    view.Click(*wnd, IDC_CONNECT);
    EXPECT_FALSE(wnd->IsConnected());
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(MainWndTest, NoDeviceFoundDisablesTheDeviceControls)
{
    // The device opens but finds no units. Unlike with an open result of 0 the tool windows exist,
    // and the service window is told once to switch its filter off.
    configure = [](FakeDevice& d) { d.deviceCount = 0; };
    Init();
    for (int id : {IDC_DEVICE_LIST, IDC_CONNECT, IDC_EP_IN, IDC_EP_OUT, IDC_RECORD, IDC_SEND})
        EXPECT_FALSE(view.c(id).enabled) << id;
    EXPECT_EQ(view.service->filterOffs, 1);
}

// ---- connect and disconnect

TEST_F(MainWndTest, ConnectAndDisconnectSwitchTheControlsAndTheToolWindows)
{
    // The channel capability lets connecting restore the stored channel: LAST_CHANNEL=27 leads to
    // exactly one tuning request for 27 and one refresh of the channel window with the pair (0,
    // 27).
    configure = [](FakeDevice& d) { d.caps = DTVCAP_CHANNELS; };
    WriteIni("[Torvex_M]\nLAST_CHANNEL=27\n");
    Init();
    Connect();
    EXPECT_TRUE(view.c(IDC_CONNECT).checked);
    EXPECT_EQ(device->starts, 1);
    EXPECT_EQ(device->startIn, 0x86);
    EXPECT_EQ(device->startOut, 0x04);
    EXPECT_EQ(device->setChannels, std::vector<int32_t>{27});
    for (int id : {IDC_DEVICE_LIST, IDC_RESCAN, IDC_EP_IN, IDC_EP_OUT, IDC_QUORVIN_INIT, IDC_B25})
        EXPECT_FALSE(view.c(id).enabled) << id;
    EXPECT_TRUE(view.c(IDC_RECORD).enabled);
    EXPECT_TRUE(view.c(IDC_SEND).enabled);
    ASSERT_EQ(view.channel->refreshes.size(), 1u);
    EXPECT_EQ(view.channel->refreshes[0], std::make_pair(0, 27));
    EXPECT_EQ(view.channel->enables, std::vector<int>{1});
    EXPECT_EQ(view.service->enables, std::vector<int>{1});
    EXPECT_NE(view.service->nameProc, nullptr);
    EXPECT_NE(view.schedule->filterProc, nullptr);

    // A count planted by hand shows that disconnecting clears the statistics: the 9 must read 0
    // afterwards.
    wnd->Stats().syncErrors = 9;
    view.Click(*wnd, IDC_CONNECT);
    EXPECT_FALSE(wnd->IsConnected());
    EXPECT_EQ(device->stops, 1);
    EXPECT_EQ(wnd->Stats().syncErrors, 0u);
    EXPECT_EQ(view.channel->refreshes.back(), std::make_pair(1, 0));
    EXPECT_EQ(view.channel->enables.back(), 0);
    EXPECT_EQ(view.service->enables.back(), 0);
    // The engine's last word reaches both windows before the thread ends.
    EXPECT_EQ(view.service->streamResets, 1);
    EXPECT_EQ(view.schedule->streamChanges, 1);
    EXPECT_EQ(view.service->filterOffs, 2);  // the list rebuild, then the disconnect
    for (int id : {IDC_DEVICE_LIST, IDC_RESCAN, IDC_EP_IN, IDC_EP_OUT, IDC_QUORVIN_INIT, IDC_B25})
        EXPECT_TRUE(view.c(id).enabled) << id;
    EXPECT_FALSE(view.c(IDC_RECORD).enabled);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(MainWndTest, DeviceWithoutChannelsIsNotTuned)
{
    // Unlike in the test before, configure sets no channel capability, so connecting must not send
    // the device a channel.
    Init();
    Connect();
    EXPECT_TRUE(device->setChannels.empty());
}

TEST_F(MainWndTest, EachConnectFailureShowsItsMessageAndLeavesTheWindowDisconnected)
{
    struct Case {
        const char* name;
        // This function runs in the factory, before the window lists the endpoints. setup runs
        // after OnInitDialog, because the controls it changes are filled there.
        std::function<void(FakeDevice&)> device;
        std::function<void(FakeView&, Settings&)> setup;
        // The expected messages in their order. An empty list means that the attempt fails
        // silently and only the unchecked button shows it.
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"in endpoint refused", [](FakeDevice& d) { d.inEndpointOk = false; }, [](FakeView&, Settings&) {},
         {"入力EP指定エラー"}},
        {"firmware init without out endpoint", [](FakeDevice&) {},
         [](FakeView& v, Settings&) {
             v.c(IDC_QUORVIN_INIT).checked = true;
             v.c(IDC_EP_OUT).selected = 0;  // なし
         },
         {"Quorvin初期化には出力EPが必要です"}},
        {"firmware init with refused out endpoint", [](FakeDevice& d) { d.outEndpointOk = false; },
         [](FakeView& v, Settings&) { v.c(IDC_QUORVIN_INIT).checked = true; },
         {"Quorvin初期化には出力EPが必要です"}},
        {"descrambler library missing", [](FakeDevice&) {},
         [](FakeView& v, Settings&) { v.c(IDC_B25).checked = true; },
         {"B25Decord.dll init error.", "B-CAS card error"}},
        {"timer period the system refuses", [](FakeDevice&) {},
         [](FakeView&, Settings& s) { s.timerPeriod = 2000000; }, {}},
        {"no out endpoint selected", [](FakeDevice&) {}, [](FakeView& v, Settings&) { v.c(IDC_EP_OUT).selected = -1; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUiServices caseUi;
        ManualPoster casePoster;
        FakeView caseView;
        FakeDevice* dev = nullptr;
        // A new window for each case, without LoadSettings, so a case starts from the default
        // settings and inherits nothing from the one before.
        CMainWnd w(caseUi, casePoster);
        w.SetConfigDir(dir.string());
        // A path inside the fresh test directory, where no such file exists, so loading fails even
        // on a machine with a descrambler library installed.
        w.SetB25LibraryPath((dir / "no-such-B25Decoder.so").string());
        w.SetDeviceFactory([&] {
            auto d = std::make_unique<FakeDevice>();
            dev = d.get();
            c.device(*d);
            return d;
        });
        w.OnInitDialog(&caseView);
        c.setup(caseView, w.GetSettings());
        caseView.Click(w, IDC_CONNECT);
        EXPECT_FALSE(w.IsConnected());
        EXPECT_FALSE(caseView.c(IDC_CONNECT).checked);
        EXPECT_EQ(caseUi.Messages(), c.messages);
        for (const auto& shown : caseUi.shown) {
            EXPECT_EQ(shown.caption, "Error");
        }
        // Each refusal comes before the device starts to receive, so there is nothing to undo and
        // the device list stays open for another try.
        EXPECT_EQ(dev->starts, 0);
        EXPECT_TRUE(caseView.c(IDC_DEVICE_LIST).enabled);
        EXPECT_TRUE(caseView.channel->refreshes.empty());
    }
}

TEST_F(MainWndTest, ConnectStoresTheFirmwareChoice)
{
    // The checkbox reaches quorvinInit on connecting, not only when the window closes. The out
    // endpoint 0x04, selected by default, meets the demand that firmware initialisation makes.
    Init();
    view.c(IDC_QUORVIN_INIT).checked = true;
    Connect();
    EXPECT_EQ(wnd->GetSettings().quorvinInit, 1);
}

// ---- processing thread

TEST_F(MainWndTest, ProcessingThreadTakesWholeBlocksOnly)
{
    Init();
    Connect();
    // 100000 bytes hold three blocks of 32768, together 98304, and leave 1696 bytes in the queue
    // until more data completes a fourth block.
    std::vector<uint8_t> bytes(100000, 0xFF);
    CMainWnd::OnReceive(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, wnd.get());
    ASSERT_TRUE(WaitFor([this] { return wnd->ProcessedBytes() >= 3 * CMainWnd::kBlockSize; }));
    EXPECT_EQ(wnd->ReceiveQueue().GetDataSize(), 1696u);
    // An absence: a thread that took the part block too would do so in this
    // time. Short, as it only makes a wrong build fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(wnd->ReceiveQueue().GetDataSize(), 1696u);
    EXPECT_EQ(wnd->ProcessedBytes(), 3 * CMainWnd::kBlockSize);
}

TEST_F(MainWndTest, ToolWindowCallbacksReachTheEngineOnlyWhileConnected)
{
    Init();
    // The filter callback is handed out at Init, before an engine exists, so the tool window may
    // call it in either state.
    ASSERT_NE(view.service->filter, nullptr);
    // Disconnected: no engine, nothing happens and nothing breaks.
    view.service->filter(nullptr, 0, nullptr, 0, view.service->filterUser);
    EXPECT_FALSE(wnd->WithEngine([](CTsProcessor&) {}));
    Connect();
    EXPECT_TRUE(wnd->WithEngine([](CTsProcessor&) {}));
    view.service->filter(nullptr, 0, nullptr, 0, view.service->filterUser);
    const uint16_t services[] = {0x0400};
    view.service->filter(services, 1, nullptr, 0, view.service->filterUser);
    char name[100] = "unchanged";
    // The engine has seen no stream yet, so the lookup finds no name. It returns 0 and leaves the
    // buffer alone, which the comparison with "unchanged" at the end confirms for both states.
    EXPECT_EQ(view.service->nameProc(0x0400, name, sizeof name, view.service->nameUser), 0);

    // Reservations go to the schedule and count as handled whatever it answers.
    const MjdTime start{54545, 3600};
    EXPECT_EQ(view.service->byTime(0x0400, &start, 1800, "ニュース", view.service->reserveUser), 1);
    // The fake schedule notes the service id in decimal, so 0x0400 appears as 1024.
    EXPECT_EQ(view.schedule->reservations, std::vector<std::string>{"time 1024 ニュース"});

    EventRecord record{};
    EXPECT_EQ(view.schedule->onAir(0x0400, &start, &record, view.schedule->user), 0);
    // This click disconnects. The callbacks stay in the hands of the tool windows, and from here
    // on they must answer 0 without an engine.
    view.Click(*wnd, IDC_CONNECT);
    EXPECT_EQ(view.schedule->byId(0, 0, 0x0400, 1, &record, view.schedule->user), 0);
    EXPECT_EQ(view.service->nameProc(0x0400, name, sizeof name, view.service->nameUser), 0);
    EXPECT_STREQ(name, "unchanged");
}

namespace {

// n packets alternating between two PIDs, each with its own continuity count.
std::vector<uint8_t> TwoPidStream(int n, uint16_t a, uint16_t b)
{
    std::vector<Bytes> packets;
    // The count moves on once per PID and not once per packet: packets 0 and 1 carry 0 for a and
    // b, packets 2 and 3 carry 1. Neither PID skips a value.
    for (int i = 0; i < n; ++i)
        packets.push_back(Packet((i % 2) ? b : a, static_cast<uint8_t>(i / 2), {}));
    return Concat(packets);
}

// Counts packets by PID in steps of 188 bytes from the start of the file, so it relies on the
// recording beginning at a packet boundary. An incomplete packet at the end is ignored.
std::map<uint16_t, int> PidsInFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<uint16_t, int> count;
    // The PID has 13 bits, the low 5 of byte 1 and all 8 of byte 2: the bytes 0x41 0x00 give
    // 0x0100. The cast to uint8_t keeps a negative char from setting the upper bits.
    for (size_t i = 0; i + 188 <= bytes.size(); i += 188)
        ++count[static_cast<uint16_t>(((bytes[i + 1] & 0x1F) << 8) | static_cast<uint8_t>(bytes[i + 2]))];
    return count;
}

}  // namespace

TEST_F(MainWndTest, ServiceFilterDropsItsPidsFromTheRecordingUntilCleared)
{
    // The save dialog gives out one answer per recording in this order, so the names have to match
    // those passed to recordThrough.
    ui.saveAnswers = {(dir / "filtered.ts").string(), (dir / "open.ts").string()};
    Init();
    Connect();
    // Records one pass of both PIDs and returns how many packets of each the file holds. It uses
    // EXPECT because gtest's ASSERT returns without a value, which does not compile in a lambda
    // that returns a map.
    const auto recordThrough = [&](const fs::path& file) -> std::map<uint16_t, int> {
        view.Click(*wnd, IDC_RECORD);
        EXPECT_TRUE(wnd->IsRecording());
        const std::vector<uint8_t> ts = TwoPidStream(1000, 0x100, 0x200);
        // ProcessedBytes keeps counting over the whole connection, so the second pass needs a
        // starting value of its own.
        const uint64_t before = wnd->ProcessedBytes();
        CMainWnd::OnReceive(ts.data(), static_cast<uint32_t>(ts.size()), 0, 0, wnd.get());
        // Every whole block through the engine, the last one's packets written.
        const uint64_t whole = ts.size() / CMainWnd::kBlockSize * CMainWnd::kBlockSize;
        // 1000 packets are 188000 bytes, which make five blocks of 32768, or 163840 bytes. The
        // other 24160 stay in the queue, so waiting for all bytes would time out.
        EXPECT_TRUE(WaitFor([&] { return wnd->ProcessedBytes() - before >= whole; }));
        view.Click(*wnd, IDC_RECORD);
        // Without this, the 24160 bytes left over would lead the next pass, beginning in the
        // middle of a packet.
        wnd->ReceiveQueue().Clear();
        return PidsInFile(file);
    };

    const uint16_t pids[] = {0x100};
    // This has to follow Connect, since the callback does nothing without an engine. The first two
    // arguments list services, empty here, and the next two the PIDs to drop.
    view.service->filter(nullptr, 0, pids, 1, view.service->filterUser);
    const auto filtered = recordThrough(dir / "filtered.ts");
    EXPECT_EQ(filtered.count(0x100), 0u);
    // Five blocks carry about 435 packets of each PID, so 100 is a loose lower bound. The count
    // test keeps at() from throwing when the PID is missing, so the check fails with a plain 0.
    EXPECT_GT(filtered.count(0x200) ? filtered.at(0x200) : 0, 100);

    // Empty lists clear the filter. The connection stays the same, so both PIDs must come back
    // without reconnecting.
    view.service->filter(nullptr, 0, nullptr, 0, view.service->filterUser);
    const auto open = recordThrough(dir / "open.ts");
    EXPECT_GT(open.count(0x100) ? open.at(0x100) : 0, 100);
    EXPECT_GT(open.count(0x200) ? open.at(0x200) : 0, 100);
}

TEST_F(MainWndTest, DispatchHandsEachNotificationToItsReceivers)
{
    // The static callback is called directly and without a connection, so each notification is
    // handled on the test's own thread and its effect can be checked at once.
    Init();
    void* ctx = wnd.get();
    const PatEntry pat[] = {{0x0400, 0x1F0}, {0x0401, 0x1F1}};
    // The argument after the data pointer is a number of entries for the tables and a length in
    // bytes for the time and for packets.
    CMainWnd::OnStreamEvent(TSN_PAT, 0, pat, 2, ctx);
    EXPECT_EQ(view.service->patEntries,
              (std::vector<std::pair<uint16_t, uint16_t>>{{0x0400, 0x1F0}, {0x0401, 0x1F1}}));

    const PmtEntry pmt[] = {{0x02, 0x111}, {0x0F, 0x112}};
    CMainWnd::OnStreamEvent(TSN_PMT, 0x10400, pmt, 2, ctx);  // value counts by its low 16 bits
    ASSERT_EQ(view.service->pmts.size(), 1u);
    EXPECT_EQ(view.service->pmts[0].first, 0x0400);
    EXPECT_EQ(view.service->pmts[0].second, (std::vector<uint16_t>{0x111, 0x112}));
    EXPECT_EQ(view.schedule->serviceStreams, (std::vector<std::pair<uint16_t, uint32_t>>{{0x0400, 2}}));

    TotTime tot{};
    tot.mjd = 54545;
    tot.seconds = 43200;
    // The tick of arrival is stored beside the stream time. The status display later needs it to
    // add the seconds that have passed since.
    g_now = 777;
    wnd->SetTickSource(&FakeNow);
    CMainWnd::OnStreamEvent(TSN_TIME, 0, &tot, sizeof tot, ctx);
    EXPECT_EQ(wnd->Stats().timeMjd, 54545u);
    EXPECT_EQ(wnd->Stats().timeSeconds, 43200u);
    EXPECT_EQ(wnd->Stats().timeTick, 777u);

    CMainWnd::OnStreamEvent(TSN_SERVICE_NAME, 0x0401, "テレビ湊", 0, ctx);
    EXPECT_EQ(view.service->names, (std::vector<std::pair<uint16_t, std::string>>{{0x0401, "テレビ湊"}}));
    EventRecord ev{};
    CMainWnd::OnStreamEvent(TSN_EVENT_SCHEDULE, 0x0401, &ev, 1, ctx);
    EXPECT_EQ(view.service->events, (std::vector<std::pair<uint16_t, uint32_t>>{{0x0401, 1}}));

    // Tap 1 belongs to the schedule only while the thread runs.
    const Bytes packet = Packet(0x0000, 0, {});
    CMainWnd::OnStreamEvent(TSN_PACKET, 1, packet.data(), 188, ctx);
    EXPECT_EQ(view.schedule->runBytes, 0u);
    // Nothing is checked after these two calls: given a null pointer and a size of 0, they simply
    // have to return.
    CMainWnd::OnStreamEvent(TSN_NETWORK, 0, nullptr, 0, ctx);
    CMainWnd::OnStreamEvent(84, 0, nullptr, 0, ctx);
}

TEST_F(MainWndTest, SchedulePacketsGoToTheScheduleWhileTheThreadRuns)
{
    Init();
    Connect();
    const Bytes packet = Packet(0x0000, 0, {});
    // For packets the value argument is the tap. Connect has to come first, because without the
    // thread the same call adds nothing to the schedule.
    CMainWnd::OnStreamEvent(TSN_PACKET, 1, packet.data(), 188, wnd.get());
    EXPECT_EQ(view.schedule->runBytes, 188u);
    // Tap 2 is nobody's.
    CMainWnd::OnStreamEvent(TSN_PACKET, 2, packet.data(), 188, wnd.get());
    EXPECT_EQ(view.schedule->runBytes, 188u);
}

TEST_F(MainWndTest, SchedulePacketsWithoutScheduleWindowAreDropped)
{
    // The view creates no schedule window, so the paths that lead to it have to cope with null:
    // packets, stream counts, reservations and the menu command.
    view.makeScheduleWindow = false;
    Init();
    Connect();
    const Bytes packet = Packet(0x0000, 0, {});
    CMainWnd::OnStreamEvent(TSN_PACKET, 1, packet.data(), 188, wnd.get());
    CMainWnd::OnStreamEvent(TSN_PMT, 0x0400, packet.data(), 0, wnd.get());
    const MjdTime start{54545, 0};
    // With no schedule to take it, the reservation counts as not handled: 0, where a present
    // schedule window gives 1.
    EXPECT_EQ(view.service->byTime(0x0400, &start, 60, "x", view.service->reserveUser), 0);
    // The command only shows or hides a window that exists; it does not create one.
    wnd->OnCommand(IDM_SCHEDULE);
    EXPECT_EQ(wnd->ScheduleWindow(), nullptr);
}

// ---- recording and sending

TEST_F(MainWndTest, AutomaticRecordingNamesTheFileAndStopsCleanly)
{
    const fs::path rec = StartAutomaticRecording();
    ASSERT_TRUE(wnd->IsRecording());
    EXPECT_TRUE(view.c(IDC_RECORD).checked);
    EXPECT_EQ(view.c(IDC_RECORD).text, "録画停止");
    EXPECT_FALSE(view.c(IDC_REC_TIME).enabled);
    // The helper enters a recording time of 0, which asks for no automatic stop, and a deadline of
    // 0 means that none is set.
    EXPECT_EQ(wnd->AutoStopDeadline(), 0u);

    const Bytes packet = Packet(0x0100, 0, {});
    // Tap 0 feeds the recording. The file must hold these 188 bytes right after the stop click, so
    // stopping has to write out whatever is still queued.
    CMainWnd::OnStreamEvent(TSN_PACKET, 0, packet.data(), 188, wnd.get());
    view.Click(*wnd, IDC_RECORD);
    EXPECT_FALSE(wnd->IsRecording());
    EXPECT_FALSE(view.c(IDC_RECORD).checked);
    EXPECT_EQ(view.c(IDC_RECORD).text, "録画開始");
    EXPECT_TRUE(view.c(IDC_REC_TIME).enabled);
    EXPECT_EQ(view.c(IDC_REC_STATE).text, "録画停止中");

    const std::vector<fs::path> files = Recordings(rec);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(fs::exists(files[0].string() + ".err"));
    const std::string name = files[0].filename().string();
    // The name contains the current time, so only its prefix and its length are compared: 4
    // characters for cap-, 15 for date and time and 3 for .ts, 22 in all.
    EXPECT_EQ(name.substr(0, 4), "cap-");
    EXPECT_EQ(name.size(), std::string("cap-20260101-000000.ts").size());
    EXPECT_EQ(fs::file_size(files[0]), 188u);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(MainWndTest, RecordingStartsInTheSameSecondDoNotOverwriteEachOther)
{
    const fs::path rec = dir / "rec";
    fs::create_directories(rec);
    WriteIni("[Torvex_M]\nREC_AUTOFILENAME=1\nREC_AUTOPATH=" + rec.string() + "\n");
    Init();
    Connect();
    const Bytes packet = Packet(0x0000, 0, {});
    // Starts in such quick succession normally fall within one second and would get the same name
    // from the clock. Each still needs a file of its own, or the later start would replace the
    // earlier recording.
    for (int i = 0; i < 3; ++i) {
        view.Click(*wnd, IDC_RECORD);
        CMainWnd::OnStreamEvent(TSN_PACKET, 0, packet.data(), 188, wnd.get());
        view.Click(*wnd, IDC_RECORD);
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(rec)) {
        if (e.path().extension() != ".ts")
            continue;
        ++files;
        EXPECT_EQ(fs::file_size(e.path()), 188u) << e.path();
        // Each recording has a log of its own, counting its one packet.
        std::ifstream log(e.path().string() + ".err");
        std::stringstream text;
        text << log.rdbuf();
        // PID 0x0000 with a count of 1. Counts carried over from the recordings before would show
        // 2 or 3.
        EXPECT_NE(text.str().find("0x0000  1 "), std::string::npos) << text.str();
    }
    EXPECT_EQ(files, 3);
}

TEST_F(MainWndTest, RecordingStartFailures)
{
    struct Case {
        const char* name;
        std::string ini;
        // Answers for the save dialog; an empty string plays a cancelled one.
        std::deque<std::string> saveAnswers;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"automatic folder missing", "REC_AUTOFILENAME=1\nREC_AUTOPATH=" + (dir / "gone").string(), {},
         {"開始に失敗しました\n録画先フォルダがありません: " + (dir / "gone").string()}},
        {"save dialog cancelled: the user knows", "REC_AUTOFILENAME=0", {""}, {}},
        {"chosen file cannot be created", "REC_AUTOFILENAME=0", {(dir / "gone" / "x.ts").string()},
         {"開始に失敗しました\nNo such file or directory: " + (dir / "gone" / "x.ts").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUiServices caseUi;
        caseUi.saveAnswers = c.saveAnswers;
        ManualPoster casePoster;
        FakeView caseView;
        // Each case rewrites the INI file, so its window has to load the settings before the
        // dialog is set up.
        WriteIni("[Torvex_M]\n" + c.ini + "\n");
        CMainWnd w(caseUi, casePoster);
        w.SetConfigDir(dir.string());
        w.SetDeviceFactory([] { return std::make_unique<FakeDevice>(); });
        w.LoadSettings();
        w.OnInitDialog(&caseView);
        caseView.Click(w, IDC_CONNECT);
        caseView.Click(w, IDC_RECORD);
        // After a failed start the button is up again and the time field is open, so the user can
        // remove the cause and try again.
        EXPECT_FALSE(w.IsRecording());
        EXPECT_FALSE(caseView.c(IDC_RECORD).checked);
        EXPECT_TRUE(caseView.c(IDC_REC_TIME).enabled);
        EXPECT_EQ(caseUi.Messages(), c.messages);
        for (const auto& shown : caseUi.shown) {
            // shown records the save dialog as well as the messages, so the caption is compared
            // for error boxes only.
            if (shown.kind == "error") {
                EXPECT_EQ(shown.caption, "torvex");
            }
        }
    }
    // A missing folder is reported and never created, neither for automatic names nor for a chosen
    // file.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(MainWndTest, ChosenFileIsRecordedAndRecTimeIsTakenFromTheField)
{
    ui.saveAnswers = {(dir / "chosen.ts").string()};
    Init();
    Connect();
    // The field is read when the recording starts, so the 3 typed after connecting is what ends up
    // in the settings.
    view.c(IDC_REC_TIME).text = "3";
    view.Click(*wnd, IDC_RECORD);
    ASSERT_TRUE(wnd->IsRecording());
    EXPECT_EQ(wnd->GetSettings().recTime, 3);
    EXPECT_TRUE(fs::exists(dir / "chosen.ts"));
    // Disconnect ends the recording.
    view.Click(*wnd, IDC_CONNECT);
    EXPECT_FALSE(wnd->IsRecording());
}

TEST_F(MainWndTest, PlusTenMinutesInItsThreeCases)
{
    // Two recordings follow, one with a timer and one without, and each uses up one answer.
    ui.saveAnswers = {(dir / "a.ts").string(), (dir / "b.ts").string()};
    g_now = 1000;
    wnd->SetTickSource(&FakeNow);
    Init();
    view.c(IDC_REC_TIME).text = "30";
    // While nothing is recorded, the button edits the field, from 30 to 40.
    view.Click(*wnd, IDC_PLUS10);
    EXPECT_EQ(view.c(IDC_REC_TIME).text, "40");

    Connect();
    view.c(IDC_REC_TIME).text = "1";
    view.Click(*wnd, IDC_RECORD);
    ASSERT_TRUE(wnd->IsRecording());
    // One minute from tick 1000 ends at 1000 + 60000 = 61000. The button then adds 600000 ms,
    // which gives 661000, and leaves the field at the time the recording was started with.
    EXPECT_EQ(wnd->AutoStopDeadline(), 61000u);
    view.Click(*wnd, IDC_PLUS10);
    EXPECT_EQ(wnd->AutoStopDeadline(), 661000u);
    EXPECT_EQ(view.c(IDC_REC_TIME).text, "1");
    view.Click(*wnd, IDC_RECORD);

    view.c(IDC_REC_TIME).text = "0";
    view.Click(*wnd, IDC_RECORD);
    ASSERT_TRUE(wnd->IsRecording());
    // Without a timer there is nothing to extend. Adding ten minutes to the 0 that means no
    // deadline would create one and end the recording, so it has to stay 0.
    view.Click(*wnd, IDC_PLUS10);
    EXPECT_EQ(wnd->AutoStopDeadline(), 0u);
    EXPECT_EQ(view.c(IDC_REC_TIME).text, "0");
}

TEST_F(MainWndTest, UdpSendingStartsOnLoopbackAndFailsOnAHostThatDoesNotResolve)
{
    Init();
    Connect();
    // A name that cannot resolve without asking a name server: tests stay off the network.
    view.c(IDC_UDP_ADDRESS).text = "";
    // The message joins host and port with a colon, so an empty host leaves :1234. After the
    // failure the fields stay open for a correction.
    view.Click(*wnd, IDC_SEND);
    EXPECT_FALSE(wnd->IsSending());
    EXPECT_FALSE(view.c(IDC_SEND).checked);
    // The window's own text, and on a second line what could not be opened.
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"開始に失敗しました\n送信先を開けません: :1234"});
    EXPECT_EQ(ui.shown.back().kind, "error");
    EXPECT_TRUE(view.c(IDC_UDP_ADDRESS).enabled);
    EXPECT_TRUE(view.c(IDC_UDP_PORT).enabled);

    view.c(IDC_UDP_ADDRESS).text = "127.0.0.1";
    view.c(IDC_UDP_PORT).text = "70001";  // no port: refused for the default
    view.c(IDC_UDP_SIZE).text = "1316";
    view.Click(*wnd, IDC_SEND);
    ASSERT_TRUE(wnd->IsSending());
    EXPECT_EQ(view.c(IDC_SEND).text, "送信停止");
    EXPECT_FALSE(view.c(IDC_UDP_ADDRESS).enabled);
    EXPECT_FALSE(view.c(IDC_UDP_SIZE).enabled);
    EXPECT_EQ(wnd->GetSettings().networkAddress, "127.0.0.1");
    // Starting stores the accepted values and writes them back to the field. 70001 is above 65535,
    // the highest port there is, so the default 1234 appears in the settings and in the field.
    EXPECT_EQ(wnd->GetSettings().networkPort, 1234);
    EXPECT_EQ(view.c(IDC_UDP_PORT).text, "1234");
    EXPECT_EQ(wnd->GetSettings().networkSendSize, 1316);
    // The state line is rewritten by RefreshStatus. No packet has been handed over yet, so it
    // reports buffering.
    wnd->RefreshStatus();
    EXPECT_EQ(view.c(IDC_UDP_STATE).text, "送信バッファ中");

    view.Click(*wnd, IDC_SEND);
    EXPECT_FALSE(wnd->IsSending());
    EXPECT_EQ(view.c(IDC_SEND).text, "送信開始");
    EXPECT_TRUE(view.c(IDC_UDP_ADDRESS).enabled);
    wnd->RefreshStatus();
    EXPECT_EQ(view.c(IDC_UDP_STATE).text, "送信停止中");
}

// ---- status display

TEST_F(MainWndTest, ReceiveQueueOverflowEmptiesTheQueue)
{
    Init();
    Connect();
    // Stop the processing thread from draining while the queue is filled.
    view.Click(*wnd, IDC_CONNECT);
    // This leaves 1000 bytes free, so the transfer of 32768 cannot fit. The window then empties
    // the queue, leaves the new transfer out as well and counts one overflow.
    std::vector<uint8_t> fill(CMainWnd::kReceiveQueueSize - 1000, 0);
    wnd->ReceiveQueue().PutData(fill.data(), static_cast<uint32_t>(fill.size()));
    std::vector<uint8_t> transfer(32768, 0);
    CMainWnd::OnReceive(transfer.data(), 32768, 0, 0, wnd.get());
    EXPECT_EQ(wnd->ReceiveQueue().GetDataSize(), 0u);
    EXPECT_EQ(wnd->Stats().receiveOverflows, 1u);
}

TEST_F(MainWndTest, RateAndRefreshRequestsFollowTheirIntervals)
{
    wnd->SetTickSource(&FakeNow);
    g_now = 10000;
    Init();
    std::vector<uint8_t> transfer(1000, 0);
    CMainWnd::OnReceive(transfer.data(), 1000, 0, 0, wnd.get());  // first measurement, first request
    EXPECT_EQ(poster.Pending(), 1u);
    g_now += 200;
    CMainWnd::OnReceive(transfer.data(), 1000, 0, 0, wnd.get());
    EXPECT_EQ(poster.Pending(), 1u);  // at most one request per 300 ms
    // The clock is now 1000 ms past the first request, so a second one is due, while the one at
    // 200 ms was held back.
    g_now += 800;
    // The third argument carries the running total. It grew from 0 to 2097152 in the 1000 ms since
    // the first measurement, which makes 2097152 bytes per second. Times 8 and divided by 1048576,
    // that is shown as 16.00 Mbps.
    CMainWnd::OnReceive(transfer.data(), 1000, 2097152, 0, wnd.get());
    EXPECT_DOUBLE_EQ(wnd->Stats().rate, 2097152.0);
    EXPECT_EQ(poster.Pending(), 2u);
    poster.Drain();
    EXPECT_EQ(view.c(IDC_RATE).text, "16.00 Mbps");
    // Three transfers of 1000 bytes are waiting, as nothing drains the queue without a connection;
    // 3000 / 1024 is cut to 2.
    EXPECT_EQ(view.c(IDC_QUEUE).text, "2KB/10240KB\nR:0 Sy:0 St:0");
    // A 64-bit total that does not grow gives no rate.
    g_now += 700;
    CMainWnd::OnReceive(transfer.data(), 1000, 2097152, 0, wnd.get());
    EXPECT_DOUBLE_EQ(wnd->Stats().rate, 0.0);
}

TEST_F(MainWndTest, StatusShowsStreamTimeAndEngineCounters)
{
    wnd->SetTickSource(&FakeNow);
    g_now = 50000;
    Init();
    // A reference to the window's live statistics: the next refresh sees what is assigned here,
    // and the effect of the clear command can be read through it.
    TsStats& s = wnd->Stats();
    s.packetSize = 188;
    s.syncErrors = 3;
    s.continuityErrors = 4;
    s.scrambledPackets = 5;
    s.timeMjd = 54545;
    s.timeSeconds = 86398;
    // A stamp 5500 ms old adds 5 whole seconds: 86398 + 5 = 86403, which is 3 seconds into the day
    // after MJD 54545, so 2008/03/21. The text begins with a space at this age and with an
    // asterisk when the stamp is 500 ms old.
    s.timeTick = g_now - 5500;
    wnd->RefreshStatus();
    EXPECT_EQ(view.c(IDC_STREAM_TIME).text, " 2008/03/21\n00:00:03");
    EXPECT_EQ(view.c(IDC_PACKET_SIZE).text, "188");
    EXPECT_EQ(view.c(IDC_SYNC_ERRORS).text, "3");
    EXPECT_EQ(view.c(IDC_DISCONTINUITY).text, "4");
    EXPECT_EQ(view.c(IDC_SCRAMBLED).text, "5");
    EXPECT_EQ(view.c(IDC_REC_STATE).text, "録画停止中");
    EXPECT_EQ(view.c(IDC_FREE_SPACE).text, " ");
    EXPECT_EQ(view.parts[1], " ");
    EXPECT_EQ(view.parts[3], " ");

    // Half a second adds nothing, so 86398 stays 23:59:58 on 2008/03/20.
    s.timeTick = g_now - 500;
    wnd->RefreshStatus();
    EXPECT_EQ(view.c(IDC_STREAM_TIME).text, "*2008/03/20\n23:59:58");

    // Clearing resets the counters but keeps the packet size, which describes the stream and
    // counts nothing.
    wnd->OnCommand(IDM_CLEAR);
    EXPECT_EQ(s.syncErrors, 0u);
    EXPECT_EQ(s.continuityErrors, 0u);
    EXPECT_EQ(s.scrambledPackets, 0u);
    EXPECT_EQ(s.packetSize, 188);
}

TEST_F(MainWndTest, StreamTimeReachesTheToolWindowsOnlyWhileTheEngineRuns)
{
    wnd->SetTickSource(&FakeNow);
    g_now = 50000;
    Init();
    // A complete stream time set without a connection. The tool windows must not get it, because
    // no engine runs that could act on it.
    wnd->Stats().timeMjd = 54545;
    wnd->Stats().timeSeconds = 100;
    wnd->Stats().timeTick = g_now;
    wnd->RefreshStatus();
    EXPECT_TRUE(view.service->streamTimes.empty());
    EXPECT_TRUE(view.schedule->ticks.empty());

    Connect();
    // The figures are written again after Connect, so the check holds whether or not connecting
    // clears them.
    wnd->Stats().timeMjd = 54545;
    wnd->Stats().timeSeconds = 100;
    wnd->Stats().timeTick = g_now;
    wnd->RefreshStatus();
    ASSERT_EQ(view.service->streamTimes.size(), 1u);
    EXPECT_EQ(view.service->streamTimes[0], (MjdTime{54545, 100}));
    ASSERT_EQ(view.schedule->ticks.size(), 1u);
    EXPECT_EQ(view.schedule->ticks[0], (MjdTime{54545, 100}));
    EXPECT_EQ(view.parts[3], "予約なし");

    // Without a stream time the schedule runs on the local clock only when asked to.
    wnd->Stats().timeMjd = 0;
    // An MJD of 0 stands for no stream time. The schedule gets no tick until scheduleUseSystemTime
    // permits the local clock, whose date varies and is therefore only checked to be nonzero. The
    // service window keeps its single stream time, as the local clock is not passed to it.
    wnd->RefreshStatus();
    EXPECT_EQ(view.schedule->ticks.size(), 1u);
    EXPECT_EQ(view.parts[3], " ");
    wnd->GetSettings().scheduleUseSystemTime = 1;
    wnd->RefreshStatus();
    ASSERT_EQ(view.schedule->ticks.size(), 2u);
    EXPECT_NE(view.schedule->ticks[1].mjd, 0u);
    EXPECT_EQ(view.service->streamTimes.size(), 1u);
}

// The processing thread stamps a time table just after the refresh read its
// clock (a busy machine): the schedule must get that time, not one seven
// weeks on, which would end every reservation at the head as past.
TEST_F(MainWndTest, TimeStampedAfterTheRefreshReadItsClockIsCurrent)
{
    wnd->SetTickSource(&FakeNow);
    g_now = 50000;
    Init();
    Connect();
    wnd->Stats().timeMjd = 54545;
    wnd->Stats().timeSeconds = 100;
    // The stamp lies 40 ms ahead, so now minus stamp in 32 bits is 4294967256 ms, about 49.7 days.
    // It has to count as no age at all: second 100 stays 100, shown as 00:01:40.
    wnd->Stats().timeTick = g_now + 40;
    wnd->RefreshStatus();
    ASSERT_EQ(view.schedule->ticks.size(), 1u);
    EXPECT_EQ(view.schedule->ticks[0], (MjdTime{54545, 100}));
    ASSERT_EQ(view.service->streamTimes.size(), 1u);
    EXPECT_EQ(view.service->streamTimes[0], (MjdTime{54545, 100}));
    EXPECT_EQ(view.GetText(IDC_STREAM_TIME), "*2008/03/20\n00:01:40");

    // Across the wrap of the millisecond counter the age still counts.
    wnd->Stats().timeTick = 0xFFFFF000u;
    g_now = 0xFFFFF000u + 7000u;  // 7 s after the stamp, past the wrap
    wnd->RefreshStatus();
    ASSERT_EQ(view.schedule->ticks.size(), 2u);
    // The tick is 2904 now, and 2904 minus 0xFFFFF000 wraps to 7000 ms, so second 100 becomes 107.
    EXPECT_EQ(view.schedule->ticks[1], (MjdTime{54545, 107}));
}

TEST_F(MainWndTest, AutoStopCountsDownAndStopsAtTheDeadline)
{
    ui.saveAnswers = {(dir / "auto.ts").string()};
    wnd->SetTickSource(&FakeNow);
    g_now = 100000;
    Init();
    Connect();
    // One minute from tick 100000 sets the deadline at 160000. At 101000 there are 59 seconds
    // left, and the further 59000 ms reach the deadline exactly, which must already stop the
    // recording.
    view.c(IDC_REC_TIME).text = "1";
    view.Click(*wnd, IDC_RECORD);
    ASSERT_TRUE(wnd->IsRecording());

    g_now += 1000;
    wnd->RefreshStatus();
    EXPECT_EQ(view.parts[2], "0:59 後に自動停止");
    EXPECT_EQ(view.c(IDC_REC_STATE).text, "録画バッファ中");
    EXPECT_TRUE(wnd->IsRecording());

    g_now += 59000;
    // The stop happens inside RefreshStatus; moving the clock alone ends nothing.
    wnd->RefreshStatus();
    EXPECT_FALSE(wnd->IsRecording());
    EXPECT_EQ(view.parts[1], " ");
    EXPECT_EQ(view.parts[2], "自動停止処理中");
    EXPECT_EQ(view.c(IDC_RECORD).text, "録画開始");
    // An automatic stop is the expected end, so the status bar reports it and no message box
    // appears.
    EXPECT_TRUE(ui.Messages().empty());
}

// 35 792 minutes are more than 2^31 ms: on the 32-bit tick the deadline
// looked already past, and the recording stopped a second after it began.
TEST_F(MainWndTest, AutoStopTimersBeyond24DaysAndAcrossTheTickWrapRunTheirFullLength)
{
    struct Case {
        uint32_t startTick;
        const char* minutes;
        const char* afterOneSecond;
    };
    // 35792 minutes are 2147520000 ms, just above 2^31 = 2147483648. 0xFFFF0000 lies 65536 ms
    // before the wrap, so two minutes cross it. 71582788 minutes are 4294967280 seconds, the last
    // whole minute that fits in 32 bits; one more, tried at the end, would be 4294967340.
    const Case cases[] = {
        {100000, "35792", "35791:59 後に自動停止"},
        {0xFFFF0000u, "2", "1:59 後に自動停止"},  // the deadline lies past the wrap
        {100000, "71582788", "71582787:59 後に自動停止"},  // the longest timer the field takes
    };
    wnd->SetTickSource(&FakeNow);
    Init();
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        // Each start uses up one answer of the save dialog, so it is set again for every round.
        ui.saveAnswers = {(dir / "long.ts").string()};
        g_now = c.startTick;
        view.c(IDC_REC_TIME).text = c.minutes;
        view.Click(*wnd, IDC_RECORD);
        ASSERT_TRUE(wnd->IsRecording());

        g_now += 1000;
        wnd->RefreshStatus();
        EXPECT_EQ(view.parts[2], c.afterOneSecond);
        // The status refreshes far less often than the tick wraps; the
        // timer still counts every millisecond.
        uint64_t left = uint64_t{60000} * std::stoull(c.minutes) - 1000;
        while (left > 1000) {
            // A step of at most 2^30 ms, about 12 days, is a quarter of the tick's range, so no
            // wrap passes unseen between two refreshes. The longest timer takes about 4000 steps.
            // Holding back 1000 ms ends the loop exactly one second before the deadline.
            const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(left - 1000, 1u << 30));
            g_now += step;
            left -= step;
            wnd->RefreshStatus();
            ASSERT_TRUE(wnd->IsRecording()) << left << " ms before the end";
        }
        EXPECT_EQ(view.parts[2], "0:01 後に自動停止");
        // The time recorded so far, also past the 49 days of a 32-bit difference.
        EXPECT_EQ(view.parts[1], std::to_string(std::stoull(c.minutes) - 1) + ":59");
        g_now += 1000;
        wnd->RefreshStatus();
        EXPECT_FALSE(wnd->IsRecording());
        EXPECT_EQ(view.parts[2], "自動停止処理中");
    }

    // One minute more than the field takes: refused, the recording runs
    // without a timer, and the field says so.
    ui.saveAnswers = {(dir / "long.ts").string()};
    view.c(IDC_REC_TIME).text = "71582789";
    view.Click(*wnd, IDC_RECORD);
    ASSERT_TRUE(wnd->IsRecording());
    EXPECT_EQ(view.c(IDC_REC_TIME).text, "0");
    g_now += 1000;
    wnd->RefreshStatus();
    EXPECT_EQ(view.parts[2], "録画自動停止設定なし");
}

TEST_F(MainWndTest, RecordingWithoutDeadlineSaysSo)
{
    ui.saveAnswers = {(dir / "plain.ts").string()};
    Init();
    Connect();
    view.Click(*wnd, IDC_RECORD);
    wnd->RefreshStatus();
    EXPECT_EQ(view.parts[2], "録画自動停止設定なし");
    // The real clock runs in this test, so the seconds may vary and only the minutes are compared.
    EXPECT_EQ(view.parts[1].substr(0, 2), "0:");
}

TEST_F(MainWndTest, LowDiskStopsTheRecordingAtExactly200MiB)
{
    struct Case {
        uint64_t freeBytes;
        bool stops;
    };
    // The limit is 200 * 1024 * 1024 = 209715200 bytes. One byte more keeps the recording going,
    // and exactly the limit stops it.
    const Case cases[] = {{209715200ull + 1, false}, {209715200ull, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        ScriptedUiServices caseUi;
        caseUi.saveAnswers = {(dir / "disk.ts").string()};
        ManualPoster casePoster;
        FakeView caseView;
        CMainWnd w(caseUi, casePoster);
        w.SetConfigDir(dir.string());
        w.SetDeviceFactory([] { return std::make_unique<FakeDevice>(); });
        // The replaced query keeps the machine's real disk out of the test. A query that fails has
        // to stop the recording just as a full disk does, since the free space is then unknown.
        w.SetFreeSpaceQuery([&](const std::string&, uint64_t& freeBytes) {
            freeBytes = c.freeBytes;
            return c.freeBytes != 0;  // 0 plays a query that fails
        });
        w.OnInitDialog(&caseView);
        caseView.Click(w, IDC_CONNECT);
        caseView.Click(w, IDC_RECORD);
        ASSERT_TRUE(w.IsRecording());
        w.RefreshStatus();
        EXPECT_EQ(w.IsRecording(), !c.stops);
        if (c.stops) {
            ASSERT_EQ(caseUi.shown.size(), 2u);  // the save dialog, then the message
            EXPECT_EQ(caseUi.shown[1].text, "録画先ディスク容量が少ないので録画停止しました。");
            EXPECT_EQ(caseUi.shown[1].caption, "ERROR");
        } else {
            // 209715201 bytes are cut down to 200 whole units of 1048576.
            EXPECT_EQ(caseView.c(IDC_FREE_SPACE).text, "空き 200 MByte");
            EXPECT_TRUE(caseUi.Messages().empty());
        }
    }
}

// ---- commands, close and settings

TEST_F(MainWndTest, OptionsAreRefusedWhileConnected)
{
    Init();
    // The dialog is played as accepted, after which the recording folder must reach the schedule
    // without a restart.
    view.optionsAnswer = true;
    wnd->GetSettings().recAutoPath = "/srv/rec";
    wnd->OnCommand(IDM_OPTIONS);
    EXPECT_EQ(view.optionsRuns, 1);
    EXPECT_EQ(view.schedule->folder, "/srv/rec");
    Connect();
    wnd->OnCommand(IDM_OPTIONS);
    // The count stays at 1: while connected the dialog is not even opened, and the message takes
    // its place.
    EXPECT_EQ(view.optionsRuns, 1);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"接続中は設定変更できません"});
    EXPECT_EQ(ui.shown.back().caption, "torvex");
}

TEST_F(MainWndTest, MenuTogglesToolWindowsAndRunsAbout)
{
    Init();
    // The channel window starts hidden under the default settings, so the first command shows it
    // and the second hides it again.
    wnd->OnCommand(IDM_CHANNEL);
    EXPECT_TRUE(view.channel->visible);
    wnd->OnCommand(IDM_CHANNEL);
    EXPECT_FALSE(view.channel->visible);
    wnd->OnCommand(IDM_SERVICE);
    EXPECT_TRUE(view.service->visible);
    wnd->OnCommand(IDM_SCHEDULE);
    EXPECT_TRUE(view.schedule->visible);
    wnd->OnCommand(IDM_ABOUT);
    EXPECT_EQ(view.aboutRuns, 1);
}

TEST_F(MainWndTest, CloseIsRefusedWhileConnected)
{
    Init();
    Connect();
    // The refusal has to leave the window fully usable: the dialog has not ended and the channel
    // window still stands.
    wnd->OnCommand(IDCANCEL_CLOSE);
    EXPECT_FALSE(view.ended);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"接続中は終了できません。"});
    EXPECT_EQ(ui.shown.back().caption, "torvex");
    EXPECT_FALSE(view.channel->destroyed);
}

TEST_F(MainWndTest, CloseStoresPlacementsAndSavesTheSchedule)
{
    Init();
    // These values are set after Init, so finding them in the settings shows that closing reads
    // the live controls and windows and does not keep what was loaded.
    view.channel->current = 24;
    view.channel->visible = true;
    view.c(IDC_B25).checked = true;
    view.x = 640;
    wnd->OnCommand(IDM_EXIT);
    EXPECT_TRUE(view.ended);
    const Settings& s = wnd->GetSettings();
    EXPECT_EQ(s.posX, 640);
    EXPECT_EQ(s.aribB25Proc, 1);
    EXPECT_EQ(s.chwndPosX, 11);
    EXPECT_EQ(s.chwndShow, 1);
    EXPECT_EQ(s.lastChannel, 24);
    EXPECT_EQ(s.filtwndSizeX, 333);
    EXPECT_EQ(s.filtwndShow, 0);
    EXPECT_EQ(s.scheduleSizeY, 444);
    // After closing, the tool window pointers are null, so a later call finds no window instead of
    // a destroyed one.
    EXPECT_EQ(wnd->ScheduleWindow(), nullptr);
    EXPECT_EQ(wnd->ChannelWindow(), nullptr);
}

TEST_F(MainWndTest, ARunWithoutChannelChangeKeepsTheStoredChannel)
{
    WriteIni("[Torvex_M]\nLAST_CHANNEL=22\n");
    Init();
    // No channel was chosen in this run, and closing must not store that empty state over the 22
    // from the file.
    wnd->OnCommand(IDM_EXIT);
    EXPECT_EQ(wnd->GetSettings().lastChannel, 22);
}

TEST_F(MainWndTest, WithoutTunerCloseKeepsTheStoredChoices)
{
    configure = [](FakeDevice& d) { d.openResult = 0; };
    WriteIni("[Torvex_M]\nQUORVIN_INIT=1\nARIB_B25_PROC=1\n");
    Init();
    // Without a tuner the boxes on the bare dialog say nothing about the stored choices, so
    // closing must not read them back into the settings.
    wnd->OnCommand(IDM_EXIT);
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(wnd->GetSettings().quorvinInit, 1);
    EXPECT_EQ(wnd->GetSettings().aribB25Proc, 1);
}

TEST_F(MainWndTest, SettingsLiveInTheDirectoryTheProgramStartedFrom)
{
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is changed only around the
    // constructor. The window takes its paths at that moment, as SetConfigDir is not called, and
    // must keep them after the directory changes back.
    fs::current_path(dir);
    CMainWnd w(ui, poster);
    fs::current_path(before);
    EXPECT_EQ(fs::path(w.SettingsPath()), dir / "torvex.ini");
    EXPECT_EQ(fs::path(w.SchedulePath()), dir / "schedule.ini");
    w.SaveSettings();
    EXPECT_TRUE(fs::exists(dir / "torvex.ini"));
}

TEST_F(MainWndTest, SettingsFileIsWrittenInTheConfigDirectoryWithAll34Keys)
{
    WriteIni("; kept\r\n[Torvex_M]\r\nNETWORK_PORT=5000\r\nUNKNOWN=x\r\n");
    Init();
    wnd->OnCommand(IDM_EXIT);
    wnd->SaveSettings();
    IniFile ini;
    ASSERT_EQ(ini.Load((dir / "torvex.ini").string()), IniFile::LoadResult::Loaded);
    // The fallbacks passed here differ from the expected values, so a key that was not written
    // fails its check.
    EXPECT_EQ(ini.GetInt("Torvex_M", "NETWORK_PORT", 0), 5000);
    EXPECT_EQ(ini.GetInt("Torvex_M", "LAST_EP_IN", 0), 65534);
    EXPECT_EQ(ini.GetString("Torvex_M", "NO_REJECT_NULLPACKET", "missing"), "0");
    // A key the window does not use and the comment at the top both survive saving, so the file
    // has to be updated and not written anew from the settings.
    EXPECT_EQ(ini.GetString("Torvex_M", "UNKNOWN", ""), "x");
    EXPECT_TRUE(ini.HasKey("Torvex_M_SCHEDULE", "SCHEDULE_USE_SYSTEM_TIME"));
    EXPECT_EQ(ini.Text().find("; kept"), 0u);
}

// ---- descrambler

namespace {

// A stand-in descrambler library from the build, or empty when the build has none.
std::string TestDecoderLibrary(const char* name)
{
    // A missing variable and a missing file both give an empty string, which the caller turns into
    // a skip and not a failure.
    const char* bin = std::getenv("TORVEX_BIN_DIR");
    if (!bin)
        return {};
    const fs::path path = fs::path(bin) / "tests" / "b25" / (std::string("lib") + name + ".so");
    return fs::exists(path) ? path.string() : std::string();
}

}  // namespace

TEST_F(MainWndTest, DescramblerConnectsAndEachOfItsFailuresIsReported)
{
    struct Case {
        const char* library;
        bool connects;
        std::vector<std::string> messages;
    };
    // b25test_null brings the same two messages as a library file that does not exist, and
    // b25test_initfail only the second of them.
    const Case cases[] = {
        {"b25test_pass", true, {}},
        {"b25test_initfail", false, {"B-CAS card error"}},
        {"b25test_null", false, {"B25Decord.dll init error.", "B-CAS card error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const std::string path = TestDecoderLibrary(c.library);
        // The skip leaves the whole test, so the cases after the first library not found do not
        // run either.
        if (path.empty())
            GTEST_SKIP() << "stand-in descrambler libraries not built";
        ScriptedUiServices caseUi;
        ManualPoster casePoster;
        FakeView caseView;
        CMainWnd w(caseUi, casePoster);
        w.SetConfigDir(dir.string());
        w.SetB25LibraryPath(path);
        w.SetDeviceFactory([] { return std::make_unique<FakeDevice>(); });
        w.OnInitDialog(&caseView);
        caseView.c(IDC_B25).checked = true;
        caseView.Click(w, IDC_CONNECT);
        EXPECT_EQ(w.IsConnected(), c.connects);
        EXPECT_EQ(caseUi.Messages(), c.messages);
        if (c.connects) {
            // Packets pass through the descrambler into the engine.
            std::vector<Bytes> packets;
            // 400 packets are 75200 bytes, enough for the two whole blocks, 65536 bytes, that the
            // wait below counts on.
            for (int i = 0; i < 400; ++i)
                packets.push_back(Packet(0x0100, static_cast<uint8_t>(i), {}));
            const Bytes ts = Concat(packets);
            CMainWnd::OnReceive(ts.data(), static_cast<uint32_t>(ts.size()), 0, 0, &w);
            // The figures are the processing thread's: read once its blocks are through.
            EXPECT_TRUE(WaitFor([&] { return w.ProcessedBytes() >= 2 * CMainWnd::kBlockSize; }));
            EXPECT_EQ(w.Stats().packetSize, 188);
            caseView.Click(w, IDC_CONNECT);
            EXPECT_FALSE(w.IsConnected());
        }
    }
}

TEST_F(MainWndTest, UdpLineShowsTheDestinationAndMegabytesSent)
{
    // A local sink, so that every datagram has somewhere to go.
    const LoopbackReceiver sink;
    // An unbound sink has no port to send to, so the test ends here.
    ASSERT_TRUE(sink.Bound());

    Init();
    Connect();
    view.c(IDC_UDP_ADDRESS).text = "127.0.0.1";
    view.c(IDC_UDP_PORT).text = std::to_string(sink.Port());
    view.c(IDC_UDP_SIZE).text = "0";
    view.Click(*wnd, IDC_SEND);
    ASSERT_TRUE(wnd->IsSending());
    std::vector<uint8_t> piece(32768, 0x47);
    // 96 * 32768 = 3145728 bytes, exactly three times 1048576, so the line must show 3 without any
    // rounding.
    for (int i = 0; i < 96; ++i)  // 3 MiB
        CMainWnd::OnStreamEvent(TSN_PACKET, 0, piece.data(), static_cast<uint32_t>(piece.size()), wnd.get());
    wnd->RefreshStatus();
    EXPECT_EQ(view.c(IDC_UDP_STATE).text, "送信中(127.0.0.1) 3 MByte");
}

// A termination signal while recording: the recording keeps every byte
// handed to it (its last block is not left in the queue) and its error log,
// receiving is released, and the window closes with its settings taken.
TEST_F(MainWndTest, SessionEndWhileRecordingClosesTheRecordingWholeAndTheWindow)
{
    const fs::path rec = StartAutomaticRecording();
    ASSERT_TRUE(wnd->IsRecording());
    const Bytes packet = Packet(0x0100, 0, {});
    for (int i = 0; i < 3; ++i)
        CMainWnd::OnStreamEvent(TSN_PACKET, 0, packet.data(), 188, wnd.get());
    view.x = 321;

    // The close command is refused while connected, but this call may not be: it ends the
    // recording and the connection by itself and then the dialog, without asking or reporting
    // anything.
    wnd->OnSessionEnd();
    EXPECT_FALSE(wnd->IsRecording());
    EXPECT_FALSE(wnd->IsConnected());
    EXPECT_FALSE(view.c(IDC_CONNECT).checked);
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(wnd->GetSettings().posX, 321);
    EXPECT_TRUE(ui.Messages().empty());  // no "接続中は終了できません。"
    const std::vector<fs::path> files = Recordings(rec);
    ASSERT_EQ(files.size(), 1u);
    // Three packets of 188 bytes, 564 in all: a shorter file would mean that the end of the queue
    // was lost.
    EXPECT_EQ(fs::file_size(files[0]), 3 * 188u);
    EXPECT_TRUE(fs::exists(files[0].string() + ".err"));
}
// ---- state that must not drift

TEST_F(MainWndTest, DisconnectEndsTheScheduledRecording)
{
    Init();
    Connect();
    // Checked to be 0 first, so the 1 below can come only from the disconnect.
    EXPECT_EQ(view.schedule->deviceStops, 0);
    view.Click(*wnd, IDC_CONNECT);
    EXPECT_FALSE(wnd->IsConnected());
    EXPECT_EQ(view.schedule->deviceStops, 1);
}

TEST_F(MainWndTest, CloseKeepsWhatTheFieldsHoldWithoutAStart)
{
    Init();
    // Neither sending nor recording is started, which would store these fields too, so closing
    // alone has to read them.
    view.c(IDC_UDP_ADDRESS).text = "127.0.0.2";
    view.c(IDC_UDP_PORT).text = "5004";
    view.c(IDC_UDP_SIZE).text = "1316";
    view.c(IDC_REC_TIME).text = "45";
    wnd->OnCommand(IDM_EXIT);
    const Settings& s = wnd->GetSettings();
    EXPECT_EQ(s.networkAddress, "127.0.0.2");
    EXPECT_EQ(s.networkPort, 5004);
    EXPECT_EQ(s.networkSendSize, 1316);
    EXPECT_EQ(s.recTime, 45);
}

TEST_F(MainWndTest, WithoutTunerTheWindowSaysSo)
{
    configure = [](FakeDevice& d) { d.openResult = 0; };
    Init();
    EXPECT_EQ(view.c(IDC_DEVICE_STATUS).text, "チューナーが見つかりません");
    // The result has to report the failure, as a caller connecting at program start has no button
    // to look at.
    EXPECT_FALSE(wnd->ConnectNow());
}

TEST_F(MainWndTest, ConnectAtStartAndRunOverridesThatAreNotSaved)
{
    WriteIni("[Torvex_M_PSI]\nDECODE_PSI=0\nPROC_EPG=0\n");
    // The overrides are in place before Init loads the settings. For this run they win, 1 over the
    // file's 0, but saving has to write back the file's own values.
    wnd->SetRunOverrides(1, 1);
    Init();
    EXPECT_EQ(wnd->GetSettings().decodePsi, 1);
    EXPECT_EQ(wnd->GetSettings().procEpg, 1);
    ASSERT_TRUE(wnd->ConnectNow());
    EXPECT_TRUE(view.c(IDC_CONNECT).checked);
    view.Click(*wnd, IDC_CONNECT);
    wnd->OnCommand(IDM_EXIT);
    wnd->SaveSettings();
    IniFile ini;
    ASSERT_EQ(ini.Load((dir / "torvex.ini").string()), IniFile::LoadResult::Loaded);
    // The fallback of -1 tells a missing key from a stored 0.
    EXPECT_EQ(ini.GetInt("Torvex_M_PSI", "DECODE_PSI", -1), 0);
    EXPECT_EQ(ini.GetInt("Torvex_M_PSI", "PROC_EPG", -1), 0);
}
