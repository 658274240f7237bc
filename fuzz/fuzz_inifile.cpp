// The private-profile reader: parse arbitrary text, read keys back, write a
// key and serialise again.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace torvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.Parse(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string& section : ini.SectionNames()) {
        ini.GetInt(section, "REC_AUTOSTOP", 0);
        ini.GetString(section, "REC_AUTOPATH", "", 260);
    }
    ini.WriteString("Torvex_M", "REC_AUTOPATH", "/tmp");
    IniFile again;
    again.Parse(ini.Text());
    return 0;
}
