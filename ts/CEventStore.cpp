#include "ts/CEventStore.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace torvex {

namespace {

int64_t Seconds(const MjdTime& t)
{
    return int64_t{t.mjd} * 86400 + t.seconds;
}

int64_t EndSeconds(const EventRecord& e)
{
    return int64_t{e.end.mjd} * 86400 + e.end.seconds;
}

// The starts of a service's events, ascending: an event without an announced
// end runs until the first of these that lies after its own start.
std::vector<int64_t> SortedStarts(const EventTable& table)
{
    std::vector<int64_t> starts;
    starts.reserve(table.events.size());
    for (const auto& [id, e] : table.events)
        starts.push_back(Seconds(e.start));
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The end of an open event as the following programme's start; false while
// nothing later is known.
bool SupersededAt(const EventRecord& e, const std::vector<int64_t>& starts, int64_t* end)
{
    auto next = std::upper_bound(starts.begin(), starts.end(), Seconds(e.start));
    if (next == starts.end())
        return false;
    *end = *next;
    return true;
}

bool IsRunningAt(const EventRecord& e, int64_t now, const std::vector<int64_t>& starts)
{
    const int64_t start = Seconds(e.start);
    if (!HasKnownEnd(e)) {
        int64_t end = 0;
        return start < now && (!SupersededAt(e, starts, &end) || now < end);
    }
    // An event whose end equals its start still owns a second: the bounds are
    // taken in either order.
    const int64_t last = EndSeconds(e) - 1;
    return now >= std::min(start, last) && now <= std::max(start, last);
}

bool HasEndedBefore(const EventRecord& e, int64_t now, const std::vector<int64_t>& starts)
{
    if (HasKnownEnd(e))
        return EndSeconds(e) < now;
    int64_t end = 0;
    return SupersededAt(e, starts, &end) && end < now;
}

EventRecord* CopyOf(const EventRecord& e)
{
    return new (std::nothrow) EventRecord(e);
}

}  // namespace

CEventStore::~CEventStore()
{
    Clear();
}

int CEventStore::Insert(uint16_t serviceId, const EventRecord& record)
{
    std::lock_guard guard(lock_);
    EventTable* table = FindServiceTable(serviceId, 1);
    if (!table)
        return 0;
    try {
        auto [it, inserted] = table->events.try_emplace(record.eventId, record);
        if (inserted)
            return Bound(*table, record) ? 1 : 0;
        EventRecord& stored = it->second;
        // A smaller kind always wins: present/following is never overwritten
        // by a schedule copy, and the actual stream's by another stream's.
        if (stored.kind > record.kind || (stored.kind == record.kind && stored.version != record.version)) {
            stored = record;
            return 1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Keeps the table and the store within their bounds after record was added;
// false when record itself was among the events evicted. A full table gives
// up an eighth at once, so that a flood of events costs one sort per many.
bool CEventStore::Bound(EventTable& table, const EventRecord& record)
{
    ++eventCount_;
    const int64_t now = lastNow_ >= 0 ? lastNow_ : Seconds(record.start);
    if (table.events.size() > kMaxEventsPerService) {
        Evict({&table}, kMaxEventsPerService - kMaxEventsPerService / 8, now);
    } else if (eventCount_ > kMaxEvents) {
        // The running count is an upper bound (purges do not lower it): count
        // again before evicting anything.
        eventCount_ = EventCount();
        if (eventCount_ > kMaxEvents) {
            std::vector<EventTable*> all;
            for (auto& [id, t] : services_)
                all.push_back(t.get());
            Evict(all, kMaxEvents - kMaxEvents / 8, now);
        }
    }
    return table.events.count(record.eventId) != 0;
}

// Removes all but the keep events whose start lies nearest to now.
void CEventStore::Evict(const std::vector<EventTable*>& tables, size_t keep, int64_t now)
{
    struct Candidate {
        int64_t distance;
        EventTable* table;
        uint16_t eventId;
    };
    std::vector<Candidate> all;
    for (EventTable* table : tables)
        for (const auto& [id, e] : table->events)
            all.push_back({std::llabs(Seconds(e.start) - now), table, id});
    if (all.size() <= keep)
        return;
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (auto it = all.begin() + static_cast<std::ptrdiff_t>(keep); it != all.end(); ++it)
        it->table->events.erase(it->eventId);
    const size_t evicted = all.size() - keep;
    dropped_ += evicted;
    eventCount_ -= std::min(eventCount_, evicted);
}

void CEventStore::SetStreamTime(const MjdTime& now)
{
    std::lock_guard guard(lock_);
    lastNow_ = Seconds(now);
}

uint64_t CEventStore::DroppedEvents()
{
    std::lock_guard guard(lock_);
    return dropped_;
}

EventRecord* CEventStore::GetCurrentEvent(uint16_t serviceId, const MjdTime* now, int purge)
{
    std::lock_guard guard(lock_);
    EventTable* table = FindServiceTable(serviceId, 0);
    if (!table || !now)
        return nullptr;
    const int64_t at = Seconds(*now);
    const std::vector<int64_t> starts = SortedStarts(*table);
    EventRecord* found = nullptr;
    for (const auto& [id, e] : table->events) {
        if (IsRunningAt(e, at, starts)) {
            found = CopyOf(e);
            break;
        }
    }
    if (purge)
        PurgeService(*table, at);
    return found;
}

EventRecord* CEventStore::GetEventById(uint16_t serviceId, uint16_t eventId)
{
    std::lock_guard guard(lock_);
    EventTable* table = FindServiceTable(serviceId, 0);
    if (!table)
        return nullptr;
    auto it = table->events.find(eventId);
    return it == table->events.end() ? nullptr : CopyOf(it->second);
}

void CEventStore::PurgeEnded(const MjdTime* now, uint16_t serviceId)
{
    std::lock_guard guard(lock_);
    if (!now)
        return;
    if (serviceId == kAllServices) {
        for (auto& [id, table] : services_)
            PurgeService(*table, Seconds(*now));
        return;
    }
    if (EventTable* table = FindServiceTable(serviceId, 0))
        PurgeService(*table, Seconds(*now));
}

void CEventStore::PurgeService(EventTable& table, int64_t now)
{
    // An event with an unknown end leaves only once a later one has started.
    const std::vector<int64_t> starts = SortedStarts(table);
    std::erase_if(table.events, [now, &starts](const auto& entry) { return HasEndedBefore(entry.second, now, starts); });
}

bool CEventStore::GetEffectiveEnd(uint16_t serviceId, const EventRecord& event, MjdTime* end)
{
    if (!end)
        return false;
    if (HasKnownEnd(event)) {
        *end = event.end;
        return true;
    }
    std::lock_guard guard(lock_);
    EventTable* table = FindServiceTable(serviceId, 0);
    int64_t at = 0;
    if (!table || !SupersededAt(event, SortedStarts(*table), &at))
        return false;
    end->mjd = static_cast<uint32_t>(at / 86400);
    end->seconds = static_cast<uint32_t>(at % 86400);
    return true;
}

void CEventStore::Clear()
{
    std::lock_guard guard(lock_);
    services_.clear();
    eventCount_ = 0;
}

EventTable* CEventStore::FindServiceTable(uint16_t serviceId, int create)
{
    std::lock_guard guard(lock_);
    auto it = services_.find(serviceId);
    if (it != services_.end())
        return it->second.get();
    if (!create)
        return nullptr;
    try {
        auto table = std::make_unique<EventTable>();
        EventTable* raw = table.get();
        services_.emplace(serviceId, std::move(table));
        return raw;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int CEventStore::ExportSorted(const EventTable* table, EventRecord** array, uint32_t* count)
{
    std::lock_guard guard(lock_);
    if (!table || !array || !count)
        return 0;
    const size_t n = table->events.size();
    EventRecord* copy = new (std::nothrow) EventRecord[n];
    if (!copy)
        return 0;
    size_t i = 0;
    for (const auto& [id, e] : table->events)
        copy[i++] = e;
    std::sort(copy, copy + n, [](const EventRecord& a, const EventRecord& b) {
        return a.start.mjd != b.start.mjd ? a.start.mjd < b.start.mjd : a.start.seconds < b.start.seconds;
    });
    *array = copy;
    *count = static_cast<uint32_t>(n);
    return 1;
}

std::vector<uint16_t> CEventStore::ServiceIds()
{
    std::lock_guard guard(lock_);
    std::vector<uint16_t> ids;
    ids.reserve(services_.size());
    for (const auto& [id, table] : services_)
        ids.push_back(id);
    return ids;
}

uint32_t CEventStore::EventCount()
{
    std::lock_guard guard(lock_);
    size_t n = 0;
    for (const auto& [id, table] : services_)
        n += table->events.size();
    return static_cast<uint32_t>(n);
}

void CEventStore::FreeEvent(EventRecord* event)
{
    delete event;
}

void CEventStore::FreeEventArray(EventRecord* array, uint32_t)
{
    delete[] array;
}

}  // namespace torvex
