#pragma once
// The codes of the data carousel come with the carousel, which reports
// through the same callback.
#include "base/NotifyProc.h"
#include "datacast/CarouselNotify.h"

#include <cstddef>
#include <cstdint>

namespace torvex {

// Service names (TSN_SERVICE_NAME, GetServiceName, the service window) are
// kept as UTF-8; the buffer holds every character of a name that fits the
// broadcast's 30-byte Shift-JIS limit.
constexpr size_t kServiceNameSjisSize = 30;
constexpr size_t kServiceNameSize = kServiceNameSjisSize * 3 / 2;

enum : uint32_t {
    TSN_PACKET = 1,
    TSN_STREAM_RESET = 2,
    TSN_PAT = 16,
    TSN_PMT = 17,
    TSN_NETWORK = 18,
    TSN_SAT_DELIVERY = 19,
    TSN_TIME = 32,
    TSN_SERVICE_NAME = 48,
    TSN_EVENT_PF = 64,
    TSN_EVENT_SCHEDULE = 65,
};

struct PatEntry {
    uint16_t programNumber;
    uint16_t pmtPid;
};

struct PmtEntry {
    uint8_t streamType;
    uint16_t pid;
};

struct TotTime {
    uint32_t mjd;
    uint32_t seconds;
    uint32_t bcd;  // hh mm ss as broadcast, in memory order, fourth byte 0
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

struct SatDeliveryInfo {
    double frequency;
    double orbitalPosition;
    uint32_t westEast;
    uint8_t polarisation;
    uint8_t modulation;
    double symbolRate;
    uint8_t fecInner;
};

}  // namespace torvex
