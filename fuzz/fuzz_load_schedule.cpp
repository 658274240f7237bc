// schedule.ini as a user or a crash may leave it: load arbitrary text, list
// the entries as the window shows them, save them and load the result again.
#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace torvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/torvex-fuzz-schedule-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    const std::string path = dir + "/schedule.ini";
    const std::string saved = dir + "/saved.ini";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ScriptedUiServices ui;
    ManualPoster poster;
    {
        CScheduleMgr mgr(nullptr, ui, poster);
        mgr.LoadSchedule(path.c_str());
        mgr.BuildList(false);
        mgr.SaveSchedule(saved.c_str());
        poster.Drain();
    }
    {
        CScheduleMgr again(nullptr, ui, poster);
        again.LoadSchedule(saved.c_str());
        poster.Drain();
    }
    return 0;
}
