// Settings that cannot be written when the program ends.
#include "app/CMainWnd.h"
#include "MainWndFakes.h"
#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace torvex;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ExitSaveFault, SettingsThatCannotBeWrittenAtExitLeaveTheOldFileIntact)
{
    const fs::path dir = fs::temp_directory_path() / ("torvex-app-exitsave-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string old = "; by hand\r\n[Torvex_M]\r\nNETWORK_PORT=5000\r\nUNKNOWN=x\r\n";
    std::ofstream(dir / "torvex.ini", std::ios::binary) << old;
    const auto runAndExit = [&]() -> std::vector<std::string> {
        ScriptedUiServices ui;
        ManualPoster poster;
        FakeView view;
        CMainWnd wnd(ui, poster);
        wnd.SetConfigDir(dir.string());
        wnd.SetDeviceFactory([] { return std::make_unique<FakeDevice>(); });
        wnd.LoadSettings();
        wnd.OnInitDialog(&view);
        view.x = 640;
        wnd.OnCommand(IDM_EXIT);
        EXPECT_TRUE(view.ended);
        wnd.SaveSettings();  // as the program does once its window has ended
        return ui.Messages();
    };
    // The save's temporary file cannot be made, as on a full disk: the user
    // is told, with the file's name.
    fs::create_directory(dir / "torvex.ini.tmp");
    const std::vector<std::string> messages = runAndExit();
    EXPECT_EQ(ReadAll(dir / "torvex.ini"), old);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find((dir / "torvex.ini").string()), std::string::npos) << messages[0];

    // The same exit with room to write does save, over the old file.
    fs::remove(dir / "torvex.ini.tmp");
    runAndExit();
    const std::string saved = ReadAll(dir / "torvex.ini");
    EXPECT_NE(saved.find("POS_X=640\r\n"), std::string::npos);
    EXPECT_NE(saved.find("UNKNOWN=x\r\n"), std::string::npos);
    fs::remove_all(dir);
}

// torvex.ini that is there but cannot be read: the program says so at start,
// runs on the defaults, and at exit leaves the file for the user to mend.
TEST(ExitSaveFault, UnreadableSettingsAreReportedAndKept)
{
    const fs::path dir = fs::temp_directory_path() / ("torvex-app-unreadable-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // "[Torvex_M]\r\nNETWORK_PORT=5000\r\n" as UTF-16LE with its mark.
    std::string old = "\xFF\xFE";
    for (char c : std::string("[Torvex_M]\r\nNETWORK_PORT=5000\r\n"))
        old += std::string(1, c) + '\0';
    std::ofstream(dir / "torvex.ini", std::ios::binary) << old;

    ScriptedUiServices ui;
    ManualPoster poster;
    CMainWnd wnd(ui, poster);
    wnd.SetConfigDir(dir.string());
    wnd.LoadSettings();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(ui.Messages()[0].find((dir / "torvex.ini").string()), std::string::npos) << ui.Messages()[0];
    EXPECT_EQ(wnd.GetSettings(), Settings{.recAutoPath = wnd.GetSettings().recAutoPath});
    wnd.GetSettings().posX = 640;
    wnd.SaveSettings();
    EXPECT_EQ(ReadAll(dir / "torvex.ini"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
