/*
 * Moves a settings record to or from an ini file. ExchangeSettings makes one Exchanger with the
 * direction fixed and runs every key through it; each call either writes the field or overwrites
 * it with what the file gives. Defaults and limits act on loading only, so saving passes the
 * record's values on unchecked.
 */
#include "app/Settings.h"

#include "platform/IniFile.h"

namespace torvex {

namespace {

constexpr const char* kMain = "Torvex_M";
constexpr const char* kPsi = "Torvex_M_PSI";
constexpr const char* kSchedule = "Torvex_M_SCHEDULE";
// Keys of the desktop program that the Windows tool never had.
constexpr const char* kDesktop = "Torvex_M_DESKTOP";

// Longest integer text read before it is parsed, as the profile reader allows.
constexpr size_t kIntTextBytes = 520;

// Moves one key between the record and the file in the chosen direction.
class Exchanger {
public:
    Exchanger(IniFile& ini, bool save) : ini_(ini), save_(save) {}

    void Int(const char* section, const char* key, int32_t& value, int32_t def)
    {
        if (save_) {
            ini_.WriteInt(section, key, value);
            return;
        }
        // Empty text, which is also the fallback asked for here, selects def. A stored "0" is not
        // empty, so it is parsed and kept as a real value.
        const std::string text = ini_.GetString(section, key, "", kIntTextBytes);
        value = text.empty() ? def : IniFile::ParseInt(text);
    }

    // A key whose value only means something within bounds: anything else
    // is refused for the default rather than wrapped or passed on.
    void Int(const char* section, const NumberRange& range, int32_t& value)
    {
        if (save_)
            ini_.WriteInt(section, range.name, value);
        else
            value = ReadInRange(ini_.GetString(section, range.name, "", kIntTextBytes), range);
    }

    // The cut follows GetString, so it applies to def as well when that is what comes back.
    void Text(const char* section, const char* key, std::string& value, const std::string& def)
    {
        if (save_)
            ini_.WriteString(section, key, value);
        else
            value = CutToChars(ini_.GetString(section, key, def), kSettingTextChars);
    }

private:
    IniFile& ini_;
    const bool save_;
};

// 0 asks for no timer resolution; the system offers at most 1 000 000 ms.
constexpr NumberRange kTimerPeriodRange{"TIMER_PERIOD", 0, 1000000, 1};
// Thread priorities run from idle (-15) to time-critical (15).
constexpr NumberRange kPriorityRanges[] = {
    {"THREAD_PRIORITY_REC", -15, 15, 0}, {"THREAD_PRIORITY_RES", -15, 15, 0}, {"THREAD_PRIORITY_PROC", -15, 15, 0}};
constexpr NumberRange kLastChannelRange{"LAST_CHANNEL", -1, INT32_MAX, -1};
// ExchangeSettings picks these by index, so the order matters: 0 and 1 go with filtwndSizeX and
// filtwndSizeY, 2 and 3 with the schedule's pair. A swap would store a field under another field's
// key.
constexpr NumberRange kSizeRanges[] = {{"FILTWND_SIZE_X", 0, 65535, 0},
                                       {"FILTWND_SIZE_Y", 0, 65535, 0},
                                       {"SCHEDULE_SIZE_X", 0, 65535, 0},
                                       {"SCHEDULE_SIZE_Y", 0, 65535, 0}};

}  // namespace

// Stops at the lead byte of the first character too many, so no character is split. With maxChars
// 1 and two three-byte characters, byte 0 raises chars to 1, byte 3 finds it equal, and bytes 0 to
// 2 are returned. A text of exactly maxChars characters comes back whole.
std::string CutToChars(const std::string& text, size_t maxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Count lead bytes only; continuation bytes belong to the character before.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars)
            return text.substr(0, i);
    }
    return text;
}

// The defaults repeat the initialisers of Settings except for recAutoPath, so a default has to be
// changed in both places. Loading overwrites every field, whatever the record held before.
void ExchangeSettings(Settings& s, IniFile& ini, bool save, const std::string& defaultAutoPath)
{
    Exchanger x(ini, save);
    x.Int(kMain, "QUORVIN_INIT", s.quorvinInit, 0);
    x.Int(kMain, "ARIB_B25_PROC", s.aribB25Proc, 0);
    x.Int(kMain, "REC_AUTOFILENAME", s.recAutoFileName, 0);
    x.Text(kMain, "REC_AUTOPATH", s.recAutoPath, defaultAutoPath);
    x.Int(kMain, kTimerPeriodRange, s.timerPeriod);
    x.Int(kMain, kPriorityRanges[0], s.threadPriorityRec);
    x.Int(kMain, kPriorityRanges[1], s.threadPriorityRes);
    x.Int(kMain, kPriorityRanges[2], s.threadPriorityProc);
    x.Int(kMain, "LAST_EP_IN", s.lastEpIn, 65534);
    x.Int(kMain, "LAST_EP_OUT", s.lastEpOut, 65534);
    // The upper bound is 71582788 minutes, or 4294967280 seconds, the last whole minute that fits
    // an unsigned 32-bit count.
    x.Int(kMain, kRecTimeRange, s.recTime);
    x.Text(kMain, "NETWORK_ADDRESS", s.networkAddress, "localhost");
    x.Int(kMain, kNetworkPortRange, s.networkPort);
    x.Int(kMain, kNetworkSendSizeRange, s.networkSendSize);
    // With kNoPosition as the default, HasStoredPosition is false for a window whose position was
    // never saved.
    x.Int(kMain, "POS_X", s.posX, kNoPosition);
    x.Int(kMain, "POS_Y", s.posY, kNoPosition);
    x.Int(kMain, "CHWND_SHOW", s.chwndShow, 0);
    x.Int(kMain, "CHWND_POS_X", s.chwndPosX, kNoPosition);
    x.Int(kMain, "CHWND_POS_Y", s.chwndPosY, kNoPosition);
    x.Int(kMain, kLastChannelRange, s.lastChannel);
    x.Int(kMain, "FILTWND_SHOW", s.filtwndShow, 0);
    x.Int(kMain, "FILTWND_POS_X", s.filtwndPosX, kNoPosition);
    x.Int(kMain, "FILTWND_POS_Y", s.filtwndPosY, kNoPosition);
    x.Int(kMain, kSizeRanges[0], s.filtwndSizeX);
    x.Int(kMain, kSizeRanges[1], s.filtwndSizeY);
    x.Int(kMain, "SCHEDULE_SHOW", s.scheduleShow, 0);
    x.Int(kMain, "SCHEDULE_POS_X", s.schedulePosX, kNoPosition);
    x.Int(kMain, "SCHEDULE_POS_Y", s.schedulePosY, kNoPosition);
    x.Int(kMain, kSizeRanges[2], s.scheduleSizeX);
    x.Int(kMain, kSizeRanges[3], s.scheduleSizeY);
    x.Int(kMain, "NO_REJECT_NULLPACKET", s.noRejectNullPacket, 0);
    x.Int(kPsi, "DECODE_PSI", s.decodePsi, 0);
    x.Int(kPsi, "PROC_EPG", s.procEpg, 0);
    x.Int(kSchedule, "SCHEDULE_USE_SYSTEM_TIME", s.scheduleUseSystemTime, 0);
    x.Int(kSchedule, "SCHEDULE_START_MARGIN", s.scheduleStartMargin, 5);
    x.Int(kSchedule, "SCHEDULE_END_MARGIN", s.scheduleEndMargin, 0);
    x.Int(kSchedule, "SCHEDULE_MAX_WAIT", s.scheduleMaxWait, 10800);
    // Stored in kMain although the field stands with the reservation settings; under another
    // section name, existing files would no longer supply it.
    x.Int(kMain, "REC_ERROR_LOG", s.recErrorLog, 1);
    x.Int(kDesktop, "GRID_SHOW", s.gridShow, 1);
    x.Int(kDesktop, "GRID_POS_X", s.gridPosX, kNoPosition);
    x.Int(kDesktop, "GRID_POS_Y", s.gridPosY, kNoPosition);
    x.Int(kDesktop, "GRID_SIZE_X", s.gridSizeX, 0);
    x.Int(kDesktop, "GRID_SIZE_Y", s.gridSizeY, 0);
    x.Int(kDesktop, "DESKTOP_NOTIFY", s.desktopNotify, 1);
    // Base64 takes one byte per character, so at most 259 bytes of a geometry text are kept on
    // loading.
    x.Text(kDesktop, "POS_GEOMETRY", s.mainGeometry, "");
    x.Text(kDesktop, "CHWND_GEOMETRY", s.chwndGeometry, "");
    x.Text(kDesktop, "FILTWND_GEOMETRY", s.filtwndGeometry, "");
    x.Text(kDesktop, "SCHEDULE_GEOMETRY", s.scheduleGeometry, "");
    x.Text(kDesktop, "GRID_GEOMETRY", s.gridGeometry, "");
    x.Text(kDesktop, "FX2_BOARD", s.fx2Board, "");
}

}  // namespace torvex
