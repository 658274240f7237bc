#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace torvex {

struct CatalogChannel;
struct CatalogEvent;
struct CatalogService;
struct TunerInfo;

// The API's objects, with its field names and id rules.
using Json = nlohmann::ordered_json;

// Service item id: network id x 100000 + service id.
inline uint64_t ServiceItemId(uint16_t networkId, uint16_t serviceId)
{
    return static_cast<uint64_t>(networkId) * 100000u + serviceId;
}
// Programme id: network id x 10^10 + service id x 10^5 + event id.
inline uint64_t ProgramItemId(uint16_t networkId, uint16_t serviceId, uint16_t eventId)
{
    return static_cast<uint64_t>(networkId) * 10000000000ull + static_cast<uint64_t>(serviceId) * 100000u + eventId;
}

// Broadcast time (JST) as unix milliseconds.
int64_t UnixMs(uint32_t mjd, uint32_t seconds);

Json ServiceJson(const CatalogService& s, bool withChannel);
Json ChannelJson(const CatalogChannel& c);
Json ProgramJson(const CatalogEvent& e);
Json TunerJson(const TunerInfo& t);
// The OpenAPI paths the npm client looks its operations up in.
Json ApiDocs();
// Text safe to dump: invalid UTF-8 from a broadcast is replaced, not thrown at.
std::string DumpJson(const Json& j);

}  // namespace torvex
