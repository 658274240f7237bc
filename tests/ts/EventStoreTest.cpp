/*
 * Exercises CEventStore through its public calls: events are inserted per service, looked up by id
 * or by time, purged, exported in start order and limited in number. The helpers build records
 * from a day and seconds since midnight, and Copy gives a returned record back to FreeEvent. The
 * rules build on each other: an event without a known end borrows the start of the next later
 * event of its service, and both the current-event lookup and the purge go by that borrowed end.
 * The last tests race a writer against a reader and then overfill the store.
 */
#include "ts/CEventStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 0xC079;

// Hms(19, 30) is 70200. Nothing carries into the day, so a time after midnight is written with
// kDay + 1 and a small hour.
uint32_t Hms(uint32_t h, uint32_t m, uint32_t s = 0)
{
    return h * 3600 + m * 60 + s;
}

EventRecord Event(uint16_t id, uint8_t kind, uint8_t version, MjdTime start, MjdTime end)
{
    EventRecord e{};
    e.kind = kind;
    e.version = version;
    // Fixed, even for events that a test inserts under another service. Those tests rely on the
    // service id passed to Insert, not on this field.
    e.serviceId = 0x0400;
    e.eventId = id;
    e.start = start;
    e.end = end;
    // A known end gets 0 here, not the real length, so tests built on this helper have to go by
    // start and end.
    e.durationSeconds = end.seconds == kUnknownEndSeconds ? -1 : 0;
    return e;
}

// One day serves both start and end. An event that crosses midnight has to be built with Event
// directly.
EventRecord Timed(uint16_t id, uint32_t from, uint32_t to, uint32_t day = kDay)
{
    return Event(id, EVENTKIND_PF_ACTUAL, 0, {day, from}, {day, to});
}

EventRecord Open(uint16_t id, uint32_t from)
{
    return Event(id, EVENTKIND_PF_ACTUAL, 0, {kDay, from}, {kDay, kUnknownEndSeconds});
}

// Records returned by the store belong to the caller and are released through FreeEvent, so a
// plain delete by unique_ptr is replaced here.
struct Freed {
    void operator()(EventRecord* e) const { CEventStore::FreeEvent(e); }
};
using Copy = std::unique_ptr<EventRecord, Freed>;

// The eventId running at the time, or -1.
int Current(CEventStore& store, MjdTime now, int purge = 0)
{
    // The record is freed when e goes out of scope, after its id has been read. A nonzero purge
    // makes the lookup also drop ended events of service 0x0400.
    Copy e(store.GetCurrentEvent(0x0400, &now, purge));
    return e ? e->eventId : -1;
}

TEST(EventStore, LowerKindWinsAndSameKindNeedsNewVersion)
{
    // The steps act on one event in turn, so each result depends on what the earlier steps left
    // stored. The second step replaces an equal version because its kind is lower; the last one
    // replaces version 2 with 1, which shows that versions are compared for difference, not for
    // order.
    CEventStore store;
    struct Step {
        uint8_t kind, version;
        int result;
    } steps[] = {
        {EVENTKIND_SCHEDULE_ACTUAL, 2, 1},  // new event
        {EVENTKIND_PF_ACTUAL, 2, 1},        // lower kind replaces
        {EVENTKIND_SCHEDULE_ACTUAL, 3, 0},  // higher kind never does, even newer
        {EVENTKIND_PF_OTHER, 9, 0},         // another stream's p/f loses to the actual one
        {EVENTKIND_PF_ACTUAL, 2, 0},        // same version
        {EVENTKIND_PF_ACTUAL, 1, 1},        // any other version
    };
    for (const Step& s : steps) {
        EventRecord e = Timed(0x1234, Hms(19, 30), Hms(20, 0));
        e.kind = s.kind;
        e.version = s.version;
        // The name marks the expected outcome inside the record itself, so the check at the end
        // can tell whether a refused insert changed the stored text.
        std::strcpy(e.name, s.result ? "stored" : "refused");
        EXPECT_EQ(store.Insert(0x0400, e), s.result) << int(s.kind) << "/" << int(s.version);
    }
    Copy stored(store.GetEventById(0x0400, 0x1234));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, EVENTKIND_PF_ACTUAL);
    EXPECT_EQ(stored->version, 1);
    EXPECT_STREQ(stored->name, "stored");
}

TEST(EventStore, CurrentEventBoundaries)
{
    // The start second belongs to the event and the end second does not, so back-to-back events do
    // not overlap. The last check uses a time of day inside the event but on the next day, which
    // fails if the day is ignored.
    CEventStore store;
    store.Insert(0x0400, Timed(0x0001, Hms(19, 30), Hms(20, 0)));
    EXPECT_EQ(Current(store, {kDay, Hms(19, 29, 59)}), -1);
    EXPECT_EQ(Current(store, {kDay, Hms(19, 30)}), 1);
    EXPECT_EQ(Current(store, {kDay, Hms(19, 59, 59)}), 1);
    EXPECT_EQ(Current(store, {kDay, Hms(20, 0)}), -1);
    EXPECT_EQ(Current(store, {kDay + 1, Hms(19, 45)}), -1);
}

TEST(EventStore, EventWithUnknownEndRunsAfterItsStartAndIsNeverPurged)
{
    CEventStore store;
    // Unlike an event with a known end, an open one is not yet current in its start second:
    // 19:30:00 finds nothing and 19:30:01 finds it. With no later event in the service it stays
    // current, here for thirty days.
    store.Insert(0x0400, Open(0x0002, Hms(19, 30)));
    EXPECT_EQ(Current(store, {kDay, Hms(19, 30)}), -1);
    EXPECT_EQ(Current(store, {kDay, Hms(19, 30, 1)}), 2);
    EXPECT_EQ(Current(store, {kDay + 30, 0}), 2);
    const MjdTime later{kDay + 30, 0};
    // Both ways of purging are tried: the explicit call here and the purge flag of the lookup
    // below.
    store.PurgeEnded(&later, CEventStore::kAllServices);
    EXPECT_EQ(Current(store, later, 1), 2);
}

TEST(EventStore, EffectiveEndOfAnOpenEventIsTheNextKnownStart)
{
    CEventStore store;
    // 19:00 with no end, then (inserted out of order, by id) 20:00 and 21:00.
    ASSERT_EQ(store.Insert(0x0400, Open(5, Hms(19, 0))), 1);
    // Id 2 starts later than id 9, so taking the first later event in id order would give 21:00
    // instead of the nearest start, 20:00.
    ASSERT_EQ(store.Insert(0x0400, Timed(2, Hms(21, 0), Hms(22, 0))), 1);
    ASSERT_EQ(store.Insert(0x0400, Open(9, Hms(20, 0))), 1);
    ASSERT_EQ(store.Insert(0x0401, Timed(1, Hms(19, 30), Hms(20, 0))), 1);  // another service
    MjdTime end{};
    // The records passed in are built afresh, and some of those below were not inserted at all.
    // The answer follows from the service id and the record's own times.
    ASSERT_TRUE(store.GetEffectiveEnd(0x0400, Open(5, Hms(19, 0)), &end));
    EXPECT_EQ(end.mjd, kDay);
    EXPECT_EQ(end.seconds, Hms(20, 0));
    ASSERT_TRUE(store.GetEffectiveEnd(0x0400, Open(9, Hms(20, 0)), &end));
    EXPECT_EQ(end.seconds, Hms(21, 0));
    // A known end is its own; the last open event of a service stays open.
    ASSERT_TRUE(store.GetEffectiveEnd(0x0400, Timed(2, Hms(21, 0), Hms(22, 0)), &end));
    EXPECT_EQ(end.seconds, Hms(22, 0));
    // Service 0x0401 holds just an event that starts at 19:30, before the one asked about, and
    // 0x0402 has no table. Both give false.
    EXPECT_FALSE(store.GetEffectiveEnd(0x0401, Open(7, Hms(20, 0)), &end));
    EXPECT_FALSE(store.GetEffectiveEnd(0x0402, Open(7, Hms(20, 0)), &end));
    // Across midnight.
    ASSERT_EQ(store.Insert(0x0401, Timed(3, 0, Hms(1, 0), kDay + 1)), 1);
    // The next start has seconds 0, which is less than 23:00, so it counts as later only when the
    // day is compared first.
    ASSERT_TRUE(store.GetEffectiveEnd(0x0401, Open(7, Hms(23, 0)), &end));
    EXPECT_EQ(end.mjd, kDay + 1);
    EXPECT_EQ(end.seconds, 0u);
}

// The broadcaster leaves the duration undefined while a programme overruns;
// the next event of the same service taking the air ends it.
TEST(EventStore, EventWithUnknownEndEndsWhenTheNextEventOfItsServiceStarts)
{
    CEventStore store;
    store.Insert(0x0400, Open(0x0002, Hms(23, 30)));
    // Same start, and another service's later event, supersede nothing.
    store.Insert(0x0400, Timed(0x0005, Hms(23, 30), Hms(23, 40)));
    store.Insert(0x0401, Timed(0x0001, Hms(23, 50), Hms(23, 55)));
    Copy open(store.GetEventById(0x0400, 0x0002));
    ASSERT_TRUE(open);
    MjdTime end{};
    // Event 5 shares the start and event 1 belongs to another service, so neither can end the open
    // event.
    EXPECT_FALSE(store.GetEffectiveEnd(0x0400, *open, &end));

    // A later event with a higher id, after midnight.
    store.Insert(0x0400, Event(0x0010, EVENTKIND_SCHEDULE_ACTUAL, 0, {kDay + 1, Hms(0, 10)}, {kDay + 1, Hms(1, 0)}));
    ASSERT_TRUE(store.GetEffectiveEnd(0x0400, *open, &end));
    EXPECT_EQ(end.mjd, kDay + 1);
    EXPECT_EQ(end.seconds, Hms(0, 10));
    EXPECT_EQ(Current(store, {kDay, Hms(23, 45)}), 2);
    EXPECT_EQ(Current(store, {kDay + 1, Hms(0, 9, 59)}), 2);
    // Id 2 is lower than 0x10 and would win if both were running, so this result also proves that
    // the open event has ended.
    EXPECT_EQ(Current(store, {kDay + 1, Hms(0, 10)}), 0x10);

    // The borrowed end follows the same purge rule as a known one: at exactly 00:10 the event is
    // kept, and one second later it goes.
    MjdTime at{kDay + 1, Hms(0, 10)};
    store.PurgeEnded(&at, CEventStore::kAllServices);
    EXPECT_TRUE(Copy(store.GetEventById(0x0400, 0x0002)));
    at.seconds += 1;
    store.PurgeEnded(&at, CEventStore::kAllServices);
    EXPECT_FALSE(Copy(store.GetEventById(0x0400, 0x0002)));

    // A known end is given as it is.
    Copy timed(store.GetEventById(0x0400, 0x0010));
    ASSERT_TRUE(store.GetEffectiveEnd(0x0400, *timed, &end));
    EXPECT_EQ(end.seconds, Hms(1, 0));
}

TEST(EventStore, ZeroLengthEventOwnsItsStartSecondAndTheOneBefore)
{
    // With start equal to end, a test of start <= now < end could not match at any time. The store
    // instead lets such an event run for two seconds, here 09:59:59 and 10:00:00.
    CEventStore store;
    store.Insert(0x0400, Timed(0x0003, Hms(10, 0), Hms(10, 0)));
    EXPECT_EQ(Current(store, {kDay, Hms(9, 59, 58)}), -1);
    EXPECT_EQ(Current(store, {kDay, Hms(9, 59, 59)}), 3);
    EXPECT_EQ(Current(store, {kDay, Hms(10, 0)}), 3);
    EXPECT_EQ(Current(store, {kDay, Hms(10, 0, 1)}), -1);
}

TEST(EventStore, LowestMatchingEventIdWins)
{
    // At 19:45 both events run, and 0x0008 is chosen although it was inserted later and starts
    // later. At 19:15 it has not begun, which leaves 0x0010.
    CEventStore store;
    store.Insert(0x0400, Timed(0x0010, Hms(19, 0), Hms(21, 0)));
    store.Insert(0x0400, Timed(0x0008, Hms(19, 30), Hms(20, 0)));
    EXPECT_EQ(Current(store, {kDay, Hms(19, 45)}), 0x0008);
    EXPECT_EQ(Current(store, {kDay, Hms(19, 15)}), 0x0010);
}

TEST(EventStore, EventAcrossMidnight)
{
    CEventStore store;
    store.Insert(0x0400, Event(0x0004, EVENTKIND_PF_ACTUAL, 0, {kDay, Hms(23, 30)}, {kDay + 1, Hms(0, 30)}));
    // At midnight the seconds drop to 0, below the start's 23:30, so start and end must be
    // compared as day and seconds together.
    EXPECT_EQ(Current(store, {kDay + 1, 0}), 4);
    EXPECT_EQ(Current(store, {kDay, Hms(23, 59, 59)}), 4);
    EXPECT_EQ(Current(store, {kDay + 1, Hms(0, 30)}), -1);
}

TEST(EventStore, PurgeRemovesOnlyEventsEndedStrictlyBefore)
{
    CEventStore store;
    store.Insert(0x0400, Timed(0x0001, Hms(19, 30), Hms(20, 0)));
    store.Insert(0x0401, Timed(0x0001, Hms(19, 30), Hms(20, 0)));
    // At its end second an event is no longer current, yet a purge still keeps it. One second
    // later it can go, first from 0x0401 alone and then from all services.
    MjdTime at{kDay, Hms(20, 0)};
    store.PurgeEnded(&at, CEventStore::kAllServices);
    EXPECT_EQ(store.EventCount(), 2u);
    at.seconds += 1;
    store.PurgeEnded(&at, 0x0401);
    EXPECT_EQ(store.EventCount(), 1u);
    store.PurgeEnded(&at, CEventStore::kAllServices);
    EXPECT_EQ(store.EventCount(), 0u);
    // Tables stay, empty.
    EXPECT_NE(store.FindServiceTable(0x0400, 0), nullptr);
}

TEST(EventStore, CurrentEventWithPurgeDropsEndedEventsOfThatService)
{
    CEventStore store;
    store.Insert(0x0400, Timed(0x0001, Hms(18, 0), Hms(19, 0)));
    store.Insert(0x0400, Timed(0x0002, Hms(19, 0), Hms(20, 0)));
    store.Insert(0x0400, Timed(0x0003, Hms(20, 0), Hms(21, 0)));
    store.Insert(0x0401, Timed(0x0001, Hms(18, 0), Hms(19, 0)));
    // Event 1 of this service ended at 19:00 and is dropped by the lookup. The equally old event
    // of 0x0401 stays, so with events 2 and 3 the count is 3.
    EXPECT_EQ(Current(store, {kDay, Hms(19, 30)}, 1), 2);
    EXPECT_EQ(store.GetEventById(0x0400, 0x0001), nullptr);
    Copy kept(store.GetEventById(0x0401, 0x0001));
    EXPECT_TRUE(kept);
    EXPECT_EQ(store.EventCount(), 3u);
}

TEST(EventStore, ExportSortedByStart)
{
    // The ids run against the start order, and event 4 has the smallest seconds of all but the
    // latest day. Sorting by id or by seconds alone would fail.
    CEventStore store;
    store.Insert(0x0400, Timed(0x0001, Hms(21, 0), Hms(22, 0)));
    store.Insert(0x0400, Timed(0x0002, Hms(19, 0), Hms(20, 0)));
    store.Insert(0x0400, Timed(0x0003, Hms(20, 0), Hms(21, 0)));
    store.Insert(0x0400, Timed(0x0004, Hms(1, 0), Hms(2, 0), kDay + 1));
    EventRecord* events = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(store.ExportSorted(store.FindServiceTable(0x0400, 0), &events, &count), 1);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(events[0].eventId, 2);
    EXPECT_EQ(events[1].eventId, 3);
    EXPECT_EQ(events[2].eventId, 1);
    EXPECT_EQ(events[3].eventId, 4);
    // The exported array belongs to the caller and is handed back with the count it came with.
    CEventStore::FreeEventArray(events, count);
}

TEST(EventStore, ExportOfNullAndEmptyTables)
{
    CEventStore store;
    EventRecord* events = nullptr;
    // Starts at 7 so that the 0 expected below must have been written by a call.
    uint32_t count = 7;
    EXPECT_EQ(store.ExportSorted(nullptr, &events, &count), 0);
    EXPECT_EQ(events, nullptr);
    // A last argument of 1 creates the missing table, while 0 only looks. An empty table exports
    // successfully with count 0, whereas a null table returns 0.
    EventTable* empty = store.FindServiceTable(0x0500, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(store.ExportSorted(empty, &events, &count), 1);
    EXPECT_EQ(count, 0u);
    CEventStore::FreeEventArray(events, count);
}

TEST(EventStore, LookupsOfUnknownServicesCreateNothing)
{
    CEventStore store;
    const MjdTime now{kDay, 0};
    EXPECT_EQ(store.FindServiceTable(0x0400, 0), nullptr);
    // The purge flag is set here, so the purging lookup is also shown to create no table for an
    // unknown service.
    EXPECT_EQ(store.GetCurrentEvent(0x0400, &now, 1), nullptr);
    EXPECT_EQ(store.GetEventById(0x0400, 1), nullptr);
    store.PurgeEnded(&now, 0x0400);
    EXPECT_TRUE(store.ServiceIds().empty());
}

TEST(EventStore, ClearEmptiesEverything)
{
    CEventStore store;
    store.Insert(0x0400, Timed(0x0001, Hms(19, 0), Hms(20, 0)));
    store.Insert(0x0408, Timed(0x0001, Hms(19, 0), Hms(20, 0)));
    EXPECT_EQ(store.ServiceIds(), (std::vector<uint16_t>{0x0400, 0x0408}));
    // Clear removes the tables themselves, while a purge leaves them in place but empty.
    store.Clear();
    EXPECT_EQ(store.EventCount(), 0u);
    EXPECT_EQ(store.FindServiceTable(0x0400, 0), nullptr);
    // A re-inserted event is new again.
    EXPECT_EQ(store.Insert(0x0400, Timed(0x0001, Hms(19, 0), Hms(20, 0))), 1);
}

// The processing thread inserts and purges while the user-interface thread
// queries and exports: every copy handed out must be whole. (Tables stay
// valid until Clear, so Clear is not part of the race.)
TEST(EventStore, ConcurrentWritersAndReadersSeeWholeEvents)
{
    CEventStore store;
    std::thread writer([&] {
        const MjdTime nextDay{kDay + 1, 0};
        for (uint16_t round = 0; round < 200; ++round) {
            for (uint16_t id = 1; id <= 20; ++id) {
                EventRecord e = Timed(id, Hms(id, 0), Hms(id, 30));
                // Rounds stay below 256, so each one brings a version that differs from the stored
                // one and really rewrites the record.
                e.version = static_cast<uint8_t>(round);
                std::snprintf(e.name, sizeof e.name, "event %u", id);
                store.Insert(0x0400, e);
            }
            // The purges after rounds 49, 99 and 149 empty the table, since the latest event ends
            // at 20:30 on the day before nextDay. The last round is left out so that its 20 events
            // remain for the final count.
            if (round % 50 == 49 && round != 199)
                store.PurgeEnded(&nextDay, CEventStore::kAllServices);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Steps through 01:10 to 20:10. Event id runs from id:00 to id:30, so each of these times
        // falls inside one event.
        const MjdTime now{kDay, Hms(1 + i % 20, 10)};
        if (Copy e{store.GetCurrentEvent(0x0400, &now, 0)}) {
            // The checks in this loop are EXPECT, because an early return from the test would
            // destroy a thread that is still joinable and end the process.
            EXPECT_EQ(std::string(e->name), "event " + std::to_string(e->eventId));
        }
        EventRecord* all = nullptr;
        uint32_t count = 0;
        if (EventTable* table = store.FindServiceTable(0x0400, 0); table && store.ExportSorted(table, &all, &count)) {
            // Starts lie an hour apart, so the order must be strict. Beginning at 1 also covers an
            // empty export, where nothing is compared.
            for (uint32_t k = 1; k < count; ++k)
                EXPECT_LT(all[k - 1].start.seconds, all[k].start.seconds);
            CEventStore::FreeEventArray(all, count);
        }
    }
    // The writer uses store by reference, so it must finish before the count is taken and before
    // store is destroyed.
    writer.join();
    EXPECT_EQ(store.EventCount(), 20u);
}

}  // namespace

namespace {

// Event id i starts i * 5 minutes away from now, alternately after and
// before it, so that a larger id is always further from now.
EventRecord AwayFromNow(uint16_t serviceId, uint16_t id, int64_t now)
{
    // Id 3 gives +900 seconds and id 4 gives -1200; id 0 starts exactly now.
    const int64_t offset = int64_t{id} * 300 * (id % 2 ? 1 : -1);
    const int64_t start = now + offset;
    // Start and end are split separately, so either may fall on another day. With now at 20:00, id
    // 49 adds 14700 seconds to 72000, and 86700 becomes 00:05 on the next day.
    EventRecord e = Event(id, EVENTKIND_SCHEDULE_ACTUAL, 0, {static_cast<uint32_t>(start / 86400), static_cast<uint32_t>(start % 86400)},
                          {static_cast<uint32_t>((start + 300) / 86400), static_cast<uint32_t>((start + 300) % 86400)});
    e.serviceId = serviceId;
    return e;
}

}  // namespace

// 5 000 events for one service, furthest first: the table stays bounded,
// what it keeps are the events nearest the stream's time, and every event
// not kept is counted as dropped.
TEST(EventStoreBound, FullServiceTableKeepsTheEventsNearestNow)
{
    CEventStore store;
    const MjdTime now{kDay, Hms(20, 0)};
    // Nearness is measured from the stream time, so it is set before the first insert.
    store.SetStreamTime(now);
    const int64_t at = int64_t{now.mjd} * 86400 + now.seconds;
    constexpr uint16_t kCount = 5000;
    // Each event is nearer than those inserted before it, so a full table must give up a held
    // event to take it. id is an int because an unsigned counter would satisfy id >= 0 forever.
    for (int id = kCount - 1; id >= 0; --id)
        store.Insert(0x0400, AwayFromNow(0x0400, static_cast<uint16_t>(id), at));

    const uint32_t kept = store.EventCount();
    EXPECT_LE(kept, CEventStore::kMaxEventsPerService);
    // Leaves room for dropping several events at once, but not for emptying most of the table.
    EXPECT_GT(kept, CEventStore::kMaxEventsPerService / 2);
    EXPECT_EQ(store.DroppedEvents(), kCount - kept);
    for (uint16_t id = 0; id < kCount; ++id) {
        Copy e{store.GetEventById(0x0400, id)};
        // Ids rise with distance, so the survivors must be exactly the ids from 0 to kept - 1,
        // without a gap.
        ASSERT_EQ(e != nullptr, id < kept) << "event " << id;
    }
}

// Many services, each under its own bound, still fill the store only up to
// its whole bound; every service keeps its event of now.
TEST(EventStoreBound, ManyServicesStayWithinTheStoreBound)
{
    CEventStore store;
    const MjdTime now{kDay, Hms(20, 0)};
    store.SetStreamTime(now);
    const int64_t at = int64_t{now.mjd} * 86400 + now.seconds;
    constexpr uint16_t kServices = 20, kPerService = 3500;
    // Services are loaded one after another. The id 0 of an early service must survive the later
    // loads, and that of a late service must still find room.
    for (uint16_t s = 0; s < kServices; ++s)
        for (int id = kPerService - 1; id >= 0; --id)
            store.Insert(static_cast<uint16_t>(0x0400 + s), AwayFromNow(static_cast<uint16_t>(0x0400 + s), static_cast<uint16_t>(id), at));

    const uint32_t kept = store.EventCount();
    EXPECT_LE(kept, CEventStore::kMaxEvents);
    // All 70000 inserts carry a new service and id pair, so each event is either still held or
    // counted as dropped.
    EXPECT_EQ(store.DroppedEvents(), uint64_t{kServices} * kPerService - kept);
    for (uint16_t s = 0; s < kServices; ++s)
        EXPECT_NE(Copy(store.GetEventById(static_cast<uint16_t>(0x0400 + s), 0)), nullptr) << "service " << s;
}
