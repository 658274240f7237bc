/*
 * Checks how settings travel to and from INI text through ExchangeSettings, whose third argument
 * picks the direction: true writes the settings into the file, false reads them out. The reading
 * tests parse a small text into a fresh Settings and look at single fields, covering defaults,
 * number parsing, sections, text length and ranges. The saving test gives the fields recognisable
 * values, inspects the written text with a small parser of its own, then loads the settings back
 * and compares the whole structure.
 */
#include "app/Settings.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace torvex;

namespace {

// The automatic recording path is passed in because it is the default for REC_AUTOPATH, which the
// caller supplies and the settings do not fix themselves.
Settings LoadFrom(const std::string& text, const std::string& autoPath = "/start")
{
    IniFile ini;
    ini.Parse(text);
    Settings s;
    ExchangeSettings(s, ini, false, autoPath);
    return s;
}

// section -> key -> value, with every key line counted.
struct Parsed {
    std::map<std::string, std::map<std::string, std::string>> keys;
    // Counts lines, not distinct keys: a key written twice would collapse into one map entry but
    // still raise this number.
    int keyLines = 0;
};

Parsed ParseText(const std::string& text)
{
    Parsed p;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[')
            section = line.substr(1, line.size() - 2);
        else if (auto eq = line.find('='); eq != std::string::npos) {
            // Splits at the first '=', so a value may contain more of them, as the GRID_GEOMETRY
            // text does at its end.
            p.keys[section][line.substr(0, eq)] = line.substr(eq + 1);
            ++p.keyLines;
        }
    }
    return p;
}

}  // namespace

TEST(Settings, NoFileGivesTheDocumentedDefaults)
{
    const Settings s = LoadFrom("", "/home/user/rec");
    EXPECT_EQ(s.quorvinInit, 0);
    EXPECT_EQ(s.recAutoPath, "/home/user/rec");
    EXPECT_EQ(s.timerPeriod, 1);
    EXPECT_EQ(s.lastEpIn, 65534);
    EXPECT_EQ(s.lastEpOut, 65534);
    EXPECT_EQ(s.networkAddress, "localhost");
    EXPECT_EQ(s.networkPort, 1234);
    EXPECT_EQ(s.networkSendSize, 32767);
    EXPECT_EQ(s.posX, -30000);
    EXPECT_EQ(s.posY, -30000);
    EXPECT_EQ(s.chwndPosX, -30000);
    EXPECT_EQ(s.lastChannel, -1);
    EXPECT_EQ(s.filtwndSizeX, 0);
    EXPECT_EQ(s.schedulePosY, -30000);
    EXPECT_EQ(s.noRejectNullPacket, 0);
    EXPECT_EQ(s.decodePsi, 0);
    EXPECT_EQ(s.scheduleUseSystemTime, 0);
}

TEST(Settings, SavedFileHoldsEveryKeyOnceInItsSectionAndReadsBack)
{
    Settings s;
    int32_t v = 100;
    // Gives each field listed here a different negative number, counting down from -100 in list
    // order, so that a key wired to the wrong field shows up. LAST_EP_IN is eighth and becomes
    // -107; DESKTOP_NOTIFY is last, the 42nd, and becomes -141.
    for (int32_t* f : {&s.quorvinInit, &s.aribB25Proc, &s.recAutoFileName, &s.timerPeriod, &s.threadPriorityRec,
                       &s.threadPriorityRes, &s.threadPriorityProc, &s.lastEpIn, &s.lastEpOut, &s.recTime,
                       &s.networkPort, &s.networkSendSize, &s.posX, &s.posY, &s.chwndShow, &s.chwndPosX,
                       &s.chwndPosY, &s.lastChannel, &s.filtwndShow, &s.filtwndPosX, &s.filtwndPosY,
                       &s.filtwndSizeX, &s.filtwndSizeY, &s.scheduleShow, &s.schedulePosX, &s.schedulePosY,
                       &s.scheduleSizeX, &s.scheduleSizeY, &s.noRejectNullPacket, &s.decodePsi, &s.procEpg,
                       &s.scheduleUseSystemTime, &s.scheduleStartMargin, &s.scheduleEndMargin, &s.scheduleMaxWait,
                       &s.recErrorLog, &s.gridShow, &s.gridPosX, &s.gridPosY, &s.gridSizeX, &s.gridSizeY,
                       &s.desktopNotify})
        *f = -(v++);
    // Keys with a range take in-range values of their own.
    s.timerPeriod = 104;
    // Left at their negative numbers, keys with a range would be refused on loading. REC_TIME at
    // -109, for one, would come back as 0 and the final comparison would fail.
    s.threadPriorityRec = 2;
    s.threadPriorityRes = -1;
    s.threadPriorityProc = 15;
    s.recTime = 35792;
    s.networkPort = 65535;
    s.networkSendSize = 188;
    s.lastChannel = 7;
    s.filtwndSizeX = 640;
    s.filtwndSizeY = 480;
    s.scheduleSizeX = 800;
    s.scheduleSizeY = 600;
    s.recAutoPath = "/媒体/録画";
    s.networkAddress = "192.0.2.7";
    s.fx2Board = "3-1.4";
    s.gridGeometry = "AdnQywADAAA=";

    IniFile ini;
    ExchangeSettings(s, ini, true, "/unused");
    const Parsed p = ParseText(ini.Text());
    // The 34 keys of the Windows tool, the reservation keys and the desktop
    // program's own twelve.
    EXPECT_EQ(p.keyLines, 50);
    // These sizes count distinct keys: 32 and 12 make 44, which leaves six of the 50 lines for the
    // other sections. A key that slipped into the wrong section would upset the sums even with the
    // total unchanged.
    EXPECT_EQ(p.keys.at("Torvex_M").size(), 32u);
    EXPECT_EQ(p.keys.at("Torvex_M_DESKTOP").size(), 12u);
    EXPECT_EQ(p.keys.at("Torvex_M_DESKTOP").at("GRID_GEOMETRY"), "AdnQywADAAA=");
    EXPECT_EQ(p.keys.at("Torvex_M_DESKTOP").at("DESKTOP_NOTIFY"), "-141");
    EXPECT_EQ(p.keys.at("Torvex_M_DESKTOP").at("FX2_BOARD"), "3-1.4");
    EXPECT_EQ(p.keys.at("Torvex_M").at("LAST_EP_IN"), "-107");
    EXPECT_EQ(p.keys.at("Torvex_M").at("REC_AUTOPATH"), "/媒体/録画");
    EXPECT_EQ(p.keys.at("Torvex_M").at("NO_REJECT_NULLPACKET"), "-128");
    EXPECT_EQ(p.keys.at("Torvex_M_PSI").at("DECODE_PSI"), "-129");
    EXPECT_EQ(p.keys.at("Torvex_M_PSI").at("PROC_EPG"), "-130");
    EXPECT_EQ(p.keys.at("Torvex_M_SCHEDULE").at("SCHEDULE_USE_SYSTEM_TIME"), "-131");
    EXPECT_EQ(p.keys.at("Torvex_M_SCHEDULE").at("SCHEDULE_START_MARGIN"), "-132");
    EXPECT_EQ(p.keys.at("Torvex_M_SCHEDULE").at("SCHEDULE_MAX_WAIT"), "-134");
    EXPECT_EQ(p.keys.at("Torvex_M").at("REC_ERROR_LOG"), "-135");

    Settings back;
    // Loads from the same IniFile object that was filled above; the text form is examined only by
    // ParseText.
    ExchangeSettings(back, ini, false, "/unused");
    EXPECT_EQ(back, s);
}

TEST(Settings, IntegerTextReadsAsItsLeadingNumber)
{
    struct Case {
        const char* value;
        int32_t expected;
    };
    const Case cases[] = {
        {"", -30000},      // empty: the default
        {"12abc", 12},     // digits then letters
        {"  -5", -5},      // blanks and a sign
        {"+7", 7},
        {"abc", 0},        // no digits at all
        {"4294967295", -1},  // wraps like the 32-bit field it came from
    };
    for (const Case& c : cases) {
        const Settings s = LoadFrom(std::string("[Torvex_M]\r\nPOS_X=") + c.value + "\r\n");
        EXPECT_EQ(s.posX, c.expected) << "value '" << c.value << "'";
    }
}

TEST(Settings, KeysAreReadOnlyFromTheirOwnSection)
{
    // DECODE_PSI stands in the wrong section here and is ignored, while the lower-case section and
    // key further on still match, so names are compared without regard to case.
    const Settings s = LoadFrom("[Torvex_M]\nDECODE_PSI=1\n[Torvex_M_PSI]\nPROC_EPG=1\n[torvex_m_schedule]\n"
                                "schedule_use_system_time=1\n");
    EXPECT_EQ(s.decodePsi, 0);
    EXPECT_EQ(s.procEpg, 1);
    EXPECT_EQ(s.scheduleUseSystemTime, 1);
}

TEST(Settings, LongTextsAreCutAtCharacterBoundaries)
{
    std::string longPath = "/";
    for (int i = 0; i < 300; ++i)
        longPath += "録";
    const Settings s = LoadFrom("[Torvex_M]\nREC_AUTOPATH=" + longPath + "\nNETWORK_ADDRESS=\n");
    // The cut counts characters, not bytes. The slash and 258 three-byte characters are kept, 259
    // characters or 775 bytes out of 901, and no character is split.
    EXPECT_EQ(s.recAutoPath, "/" + std::string(longPath.substr(1, 258 * 3)));
    // Present but empty: a text key keeps what is there.
    EXPECT_EQ(s.networkAddress, "");
}

TEST(Settings, NumbersOutsideTheirRangeAreRefusedForTheDefault)
{
    struct Case {
        const char* line;
        int32_t Settings::*field;
        int32_t expected;
    };
    // A refused number gives way to the default and is not moved to the nearest limit: 65508
    // yields 32767, not 65507. The check has to look at the number before it wraps to 32 bits,
    // since 4294967484 is 2^32 + 188 and would otherwise pass as 188. Several rows sit on both
    // sides of a limit, so shifting a range by one fails here.
    const Case cases[] = {
        // Read as 4 294 967 295 bytes, no datagram would ever leave.
        {"NETWORK_SEND_SIZE=-1", &Settings::networkSendSize, 32767},
        {"NETWORK_SEND_SIZE=65508", &Settings::networkSendSize, 32767},
        {"NETWORK_SEND_SIZE=65507", &Settings::networkSendSize, 65507},
        {"NETWORK_SEND_SIZE=0", &Settings::networkSendSize, 0},
        // Wrapping into range must not pass either.
        {"NETWORK_SEND_SIZE=4294967484", &Settings::networkSendSize, 32767},
        {"NETWORK_PORT=0", &Settings::networkPort, 1234},
        {"NETWORK_PORT=65536", &Settings::networkPort, 1234},
        {"NETWORK_PORT=70001", &Settings::networkPort, 1234},
        {"NETWORK_PORT=1", &Settings::networkPort, 1},
        {"REC_TIME=-5", &Settings::recTime, 0},
        {"REC_TIME=35792", &Settings::recTime, 35792},
        {"REC_TIME=71582788", &Settings::recTime, 71582788},
        {"REC_TIME=71582789", &Settings::recTime, 0},
        {"REC_TIME=99999999999999999999", &Settings::recTime, 0},
        {"TIMER_PERIOD=-1", &Settings::timerPeriod, 1},
        {"TIMER_PERIOD=1000001", &Settings::timerPeriod, 1},
        {"TIMER_PERIOD=0", &Settings::timerPeriod, 0},
        {"THREAD_PRIORITY_REC=16", &Settings::threadPriorityRec, 0},
        {"THREAD_PRIORITY_PROC=-15", &Settings::threadPriorityProc, -15},
        {"LAST_CHANNEL=-2", &Settings::lastChannel, -1},
        {"FILTWND_SIZE_X=-640", &Settings::filtwndSizeX, 0},
        {"SCHEDULE_SIZE_Y=65536", &Settings::scheduleSizeY, 0},
        {"SCHEDULE_SIZE_Y=  700 px", &Settings::scheduleSizeY, 700},
    };
    for (const Case& c : cases) {
        // The window size keys belong to this section too: SCHEDULE_SIZE_Y is read from here, not
        // from the reservation section.
        const Settings s = LoadFrom(std::string("[Torvex_M]\n") + c.line + "\n");
        EXPECT_EQ(s.*c.field, c.expected) << c.line;
    }
}
