#pragma once
#include "platform/NumberRange.h"

#include <cstdint>
#include <string>

namespace torvex {

class IniFile;

// Every setting of torvex.ini, in the order the file lists them. Integers are
// signed 32-bit; texts are UTF-8, at most kSettingTextChars characters.
struct Settings {
    int32_t quorvinInit = 0;
    int32_t aribB25Proc = 0;
    int32_t recAutoFileName = 0;
    std::string recAutoPath;
    int32_t timerPeriod = 1;
    int32_t threadPriorityRec = 0;
    int32_t threadPriorityRes = 0;
    int32_t threadPriorityProc = 0;
    int32_t lastEpIn = 65534;
    int32_t lastEpOut = 65534;
    int32_t recTime = 0;
    std::string networkAddress = "localhost";
    int32_t networkPort = 1234;
    int32_t networkSendSize = 32767;
    int32_t posX = -30000;
    int32_t posY = -30000;
    int32_t chwndShow = 0;
    int32_t chwndPosX = -30000;
    int32_t chwndPosY = -30000;
    int32_t lastChannel = -1;
    int32_t filtwndShow = 0;
    int32_t filtwndPosX = -30000;
    int32_t filtwndPosY = -30000;
    int32_t filtwndSizeX = 0;
    int32_t filtwndSizeY = 0;
    int32_t scheduleShow = 0;
    int32_t schedulePosX = -30000;
    int32_t schedulePosY = -30000;
    int32_t scheduleSizeX = 0;
    int32_t scheduleSizeY = 0;
    int32_t noRejectNullPacket = 0;
    int32_t decodePsi = 0;
    int32_t procEpg = 0;
    int32_t scheduleUseSystemTime = 0;
    // Reservations: default margins (seconds), the longest wait for an
    // overrunning programme without an announced end, and the error log
    // (NAME.ts.err) beside every recording.
    int32_t scheduleStartMargin = 5;
    int32_t scheduleEndMargin = 0;
    int32_t scheduleMaxWait = 10800;
    int32_t recErrorLog = 1;
    // The desktop program's own keys, beside the ones above.
    // The programme grid opens on first start: it is what a newcomer looks for.
    int32_t gridShow = 1;
    int32_t gridPosX = -30000;
    int32_t gridPosY = -30000;
    int32_t gridSizeX = 0;
    int32_t gridSizeY = 0;
    // The tray icon and the desktop notifications of scheduled recordings.
    int32_t desktopNotify = 1;
    // Each window's geometry as the toolkit saves it (base64), so that it
    // comes back exactly where it was; the positions above stay as well.
    std::string mainGeometry{};
    std::string chwndGeometry{};
    std::string filtwndGeometry{};
    std::string scheduleGeometry{};
    std::string gridGeometry{};
    // The tuner board last connected to, by bus and port path; empty for the first.
    std::string fx2Board{};

    bool operator==(const Settings&) const = default;
};

// Paths and host names keep what fits the 260-character buffers they come
// from: 259 characters and the terminator.
constexpr size_t kSettingTextChars = 259;

// A stored window coordinate at or below this means "no position stored".
constexpr int32_t kNoPosition = -30000;
inline bool HasStoredPosition(int32_t x, int32_t y) { return x > kNoPosition && y > kNoPosition; }

// Reads (save false) or writes (save true) every key of the record. Each key
// is named exactly once here, so loading and saving can never disagree on a
// name, a section or the order. defaultAutoPath is REC_AUTOPATH's default, the
// directory the program was started from.
void ExchangeSettings(Settings& settings, IniFile& ini, bool save, const std::string& defaultAutoPath);

// The manual stop timer in minutes: the remaining seconds it shows must fit
// 32 bits (some 136 years).
constexpr NumberRange kRecTimeRange{"REC_TIME", 0, static_cast<int32_t>(UINT32_MAX / 60), 0};
constexpr NumberRange kNetworkPortRange{"NETWORK_PORT", 1, 65535, 1234};
// 0 sends every piece as it comes; above 65507 bytes no IPv4 datagram carries it.
constexpr NumberRange kNetworkSendSizeRange{"NETWORK_SEND_SIZE", 0, 65507, 32767};

// text cut to at most maxChars UTF-8 characters.
std::string CutToChars(const std::string& text, size_t maxChars);

}  // namespace torvex
