// Settings that cannot be written when the program ends.
#include "app/CMainWnd.h"
#include "MainWndFakes.h"
#include "platform/Poster.h"
#include "platform/UiServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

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
    const auto runAndExit = [&] {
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
    };
    // The save's temporary file cannot be made, as on a full disk.
    fs::create_directory(dir / "torvex.ini.tmp");
    runAndExit();
    EXPECT_EQ(ReadAll(dir / "torvex.ini"), old);

    // The same exit with room to write does save, over the old file.
    fs::remove(dir / "torvex.ini.tmp");
    runAndExit();
    const std::string saved = ReadAll(dir / "torvex.ini");
    EXPECT_NE(saved.find("POS_X=640\r\n"), std::string::npos);
    EXPECT_NE(saved.find("UNKNOWN=x\r\n"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
