#pragma once
#include "ts/EventRecord.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace torvex {

// The events of one service, by ascending event_id.
struct EventTable {
    std::map<uint16_t, EventRecord> events;
};

// Programme events per service, filled from the EIT. Every operation holds
// the store's re-entrant lock for its whole run. Query results are heap
// copies that the caller releases with FreeEvent / FreeEventArray.
class CEventStore {
public:
    static constexpr uint16_t kAllServices = 0xFFFF;
    // Far above a real schedule (a few hundred events per service over eight
    // days) and the whole store; past them the events furthest from now go.
    static constexpr size_t kMaxEventsPerService = 4096;
    static constexpr size_t kMaxEvents = 65536;

    CEventStore() = default;
    ~CEventStore();
    CEventStore(const CEventStore&) = delete;
    CEventStore& operator=(const CEventStore&) = delete;

    // 1 when the record was stored or replaced an older copy, 0 when refused
    // (or evicted at once, being the furthest from now of a full table).
    int Insert(uint16_t serviceId, const EventRecord& record);
    // The stream's time (from the TOT): what "now" is when a full table has
    // to give up its furthest events.
    void SetStreamTime(const MjdTime& now);
    // A copy of the lowest event_id running at now, or null. With purge, the
    // service's ended events are removed as well. An event without an
    // announced end runs until the next known event of its service starts.
    EventRecord* GetCurrentEvent(uint16_t serviceId, const MjdTime* now, int purge);
    EventRecord* GetEventById(uint16_t serviceId, uint16_t eventId);
    // Removes events whose end (known, or the next event's start) lies before
    // now; kAllServices for all.
    void PurgeEnded(const MjdTime* now, uint16_t serviceId);
    // The end of the event: its announced end, or for an undefined duration the
    // start of the next later event of the service. False while still open.
    bool GetEffectiveEnd(uint16_t serviceId, const EventRecord& event, MjdTime* end);
    void Clear();
    // The table stays valid until the next Clear.
    EventTable* FindServiceTable(uint16_t serviceId, int create);
    // A copy of the table's events sorted by start; 1 when done, 0 for a null
    // table or when the copy cannot be allocated.
    int ExportSorted(const EventTable* table, EventRecord** array, uint32_t* count);

    // The services that have a table, ascending, and the number of events held.
    std::vector<uint16_t> ServiceIds();
    uint32_t EventCount();
    // Events evicted because a table or the store was full.
    uint64_t DroppedEvents();

    static void FreeEvent(EventRecord* event);
    static void FreeEventArray(EventRecord* array, uint32_t count);

private:
    void PurgeService(EventTable& table, int64_t now);
    bool Bound(EventTable& table, const EventRecord& record);
    void Evict(const std::vector<EventTable*>& tables, size_t keep, int64_t now);

    std::recursive_mutex lock_;
    std::map<uint16_t, std::unique_ptr<EventTable>> services_;
    size_t eventCount_ = 0;
    int64_t lastNow_ = -1;  // the stream time of the last query, -1 before one
    uint64_t dropped_ = 0;
};

}  // namespace torvex
