/*
 * Checks how the programme grid turns events into boxes, how a point, a row range or a search text
 * leads back to them, and how reservations and genres mark them. The grid tests build records with
 * Event, pass them through Grid, which fixes the scale and the first day, and compare places
 * worked out by hand. Boxes are looked up by service and event number, because their index depends
 * on the layout. The last test covers the genre colours on their own.
 */
#include "ui/ProgrammeGridModel.h"

#include "ui/GenreColour.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 54545;  // 2008-03-20, a Thursday
// Stands in for a length in minutes when the end is not known. Event turns it into a duration of
// -1 and the unknown-end mark.
constexpr int32_t kOpen = -1;

EventRecord Event(uint16_t service, uint16_t id, int dayOffset, int hour, int minute, int32_t minutes,
                  const char* name = "", const char* text = "")
{
    EventRecord e{};
    e.kind = EVENTKIND_SCHEDULE_ACTUAL;
    e.serviceId = service;
    e.eventId = id;
    // The record starts zeroed and the copy stops one byte short of the field, so a name that is
    // too long is cut but still terminated.
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strncpy(e.text, text, sizeof e.text - 1);
    // The day is added as a signed number, because the offset may be negative: -1 gives 54544.
    e.start = MjdTime{static_cast<uint32_t>(static_cast<int>(kDay) + dayOffset),
                      static_cast<uint32_t>(hour * 3600 + minute * 60)};
    if (minutes == kOpen) {
        e.durationSeconds = -1;
        e.end = MjdTime{e.start.mjd, kUnknownEndSeconds};
    } else {
        e.durationSeconds = minutes * 60;
        // An end past midnight is carried into the next day: 22:30 with 120 minutes is 81000 +
        // 7200 = 88200, which becomes 1800 seconds, or 00:30, of the day after.
        const uint32_t end = e.start.seconds + static_cast<uint32_t>(minutes) * 60;
        e.end = MjdTime{e.start.mjd + end / 86400, end % 86400};
    }
    return e;
}

// One pixel per minute and 100 pixels per column keep the expected places
// easy to work out by hand: a time of day h:m on day d is row d*1440 + h*60 + m.
ProgrammeGridModel Grid(const std::vector<GridService>& services, const std::vector<EventRecord>& events)
{
    ProgrammeGridModel grid;
    // Columns 100 pixels wide, 60 pixels to an hour and 8 days: the grid is 8 * 1440 = 11520 rows
    // high.
    grid.SetScale({100, 60, 8});
    grid.SetFirstDay(kDay);
    grid.SetGuide(services, events);
    return grid;
}

// The order is that of the list, not of the numbers, so 1025 stands left of 1024. Service 1027 has
// no programme in any of these guides and gets no column.
const std::vector<GridService> kServices = {{1025, "教育"}, {1024, "総合"}, {1027, "無番組"}};

std::vector<EventRecord> KnownGuide()
{
    return {
        Event(1024, 0x100, 0, 20, 0, 60),
        Event(1024, 0x101, 0, 21, 0, kOpen),      // open end: runs to the next programme
        Event(1024, 0x102, 0, 22, 30, 120),       // crosses midnight
        Event(1024, 0x103, 7, 23, 59, kOpen),     // last of its service, at the grid's end
        Event(1025, 0x200, 0, 20, 0, 60),
        Event(1025, 0x201, 0, 19, 30, 60),        // moved forward, overlapping 0x200
        Event(1025, 0x202, -1, 23, 0, 120),       // began the day before the grid
        Event(1026, 0x300, 1, 6, 0, 15),          // a service the list does not know
    };
}

TEST(ProgrammeGridModel, LaysOutAKnownGuide)
{
    const ProgrammeGridModel grid = Grid(kServices, KnownGuide());
    // Two listed services with programmes, then the unlisted 1026, which is appended on the right
    // and named by its number.
    ASSERT_EQ(grid.Columns().size(), 3u);
    EXPECT_EQ(grid.Columns()[0].name, "教育");
    EXPECT_EQ(grid.Columns()[1].name, "総合");
    EXPECT_EQ(grid.Columns()[2].name, "1026");
    EXPECT_EQ(grid.Width(), 300);
    EXPECT_EQ(grid.Height(), 8 * 1440);

    // An open programme reaches to the next start in its service: 0x101 runs from 21:00 to 22:30,
    // which is 90 rows. 0x103 has no follower and stops at the bottom of the grid, so one row is
    // left for 23:59. Of 0x202, which lasts from 23:00 to 01:00, the hour before the grid is cut
    // off.
    struct Case {
        uint16_t service, event;
        int left, top, height;
        bool openEnd;
    } const cases[] = {
        {1024, 0x100, 100, 1200, 60, false},
        {1024, 0x101, 100, 1260, 90, true},
        {1024, 0x102, 100, 1350, 120, false},     // 22:30 to 00:30 of the next day
        {1024, 0x103, 100, 7 * 1440 + 1439, 1, true},
        {1025, 0x201, 0, 1170, 30, false},       // cut where 0x200 begins
        {1025, 0x200, 0, 1200, 60, false},
        {1025, 0x202, 0, 0, 60, false},          // only its part from 00:00 shows
        {1026, 0x300, 200, 1440 + 360, 15, false},
    };
    // The equal count shows that no event was dropped and that none was split into two boxes.
    EXPECT_EQ(grid.Boxes().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const int i = grid.FindBox(c.service, c.event);
        // FindBox answers -1 for an unknown event. The fatal check stops here, before that value
        // is used as an index.
        ASSERT_GE(i, 0);
        const GridBox& b = grid.Boxes()[static_cast<size_t>(i)];
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.width, 100);
        EXPECT_EQ(b.top, c.top);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(b.openEnd, c.openEnd);
    }
}

TEST(ProgrammeGridModel, AMovedProgrammeMovesItsBoxAndFreesTheOldPlace)
{
    std::vector<EventRecord> guide = {Event(1024, 0x100, 0, 20, 0, 60), Event(1024, 0x101, 0, 21, 0, 30),
                                      Event(1024, 0x102, 0, 21, 30, 30)};
    ProgrammeGridModel grid = Grid(kServices, guide);
    // Only 総合 has programmes: it is the one column.
    EXPECT_EQ(grid.BoxAt(50, 1270), grid.FindBox(1024, 0x101));

    // 0x101 goes to 23:00 in a new version; the guide is handed over again.
    guide[1] = Event(1024, 0x101, 0, 23, 0, 45);
    guide[1].version = 1;
    grid.SetGuide(kServices, guide);
    // Handing the guide over again replaces the boxes instead of adding to them.
    EXPECT_EQ(grid.Boxes().size(), 3u);
    EXPECT_EQ(grid.BoxAt(50, 1270), -1);
    const int moved = grid.FindBox(1024, 0x101);
    ASSERT_GE(moved, 0);
    // 23:00 is row 23 * 60 = 1380.
    EXPECT_EQ(grid.Boxes()[static_cast<size_t>(moved)].top, 1380);
    EXPECT_EQ(grid.Boxes()[static_cast<size_t>(moved)].height, 45);
    EXPECT_EQ(grid.BoxAt(50, 1390), moved);
}

TEST(ProgrammeGridModel, PointsAndRowRangesFindTheirBoxes)
{
    const ProgrammeGridModel grid = Grid(kServices, KnownGuide());
    EXPECT_EQ(grid.BoxAt(150, 1200), grid.FindBox(1024, 0x100));
    // Right and bottom edges are exclusive. 199 is the last x of the second column and 1259 the
    // last row of 0x100, so row 1260 already belongs to 0x101.
    EXPECT_EQ(grid.BoxAt(199, 1259), grid.FindBox(1024, 0x100));
    EXPECT_EQ(grid.BoxAt(100, 1260), grid.FindBox(1024, 0x101));
    EXPECT_EQ(grid.BoxAt(150, 1000), -1);  // before the first programme
    EXPECT_EQ(grid.BoxAt(350, 1200), -1);  // right of the last column
    EXPECT_EQ(grid.BoxAt(-1, 1200), -1);

    // Rows 1230..1360 meet three boxes of 総合 and 0x200 of 教育.
    std::vector<std::pair<uint16_t, uint16_t>> met;
    // Boxes come column by column and by time within a column. 0x201 ends at row 1200, above the
    // range, while 0x102 begins at 1350 and is still met.
    for (size_t i : grid.BoxesBetween(1230, 1360))
        met.push_back({grid.Boxes()[i].event.serviceId, grid.Boxes()[i].event.eventId});
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {1025, 0x200}, {1024, 0x100}, {1024, 0x101}, {1024, 0x102}};
    EXPECT_EQ(met, expected);
    // These rows lie in the early hours of the third day, where no service has a programme.
    EXPECT_TRUE(grid.BoxesBetween(3000, 3100).empty());
}

TEST(ProgrammeGridModel, ReservationsMarkTheirBoxes)
{
    ProgrammeGridModel grid = Grid(kServices, KnownGuide());
    // A reservation by event is matched by service and event number, so it needs no times.
    GridReservation byEvent;
    byEvent.byEvent = true;
    byEvent.serviceId = 1024;
    byEvent.eventId = 0x102;
    GridReservation byTime;  // 教育 from 19:00 to 20:00: 0x201 starts inside it
    byTime.serviceId = 1025;
    // Times are seconds counted from day 0 of the day number. 54545 * 86400 is 4712688000, more
    // than 32 bits hold, hence the 64-bit product.
    byTime.startSeconds = int64_t{kDay} * 86400 + 19 * 3600;
    // The end is exclusive: 0x200 begins at exactly 20:00 and is not marked.
    byTime.endSeconds = byTime.startSeconds + 3600;
    GridReservation wholeStream;  // the day after, 06:00 to 06:10, every service
    // With no service set, the reservation applies to all of them. 0x300 runs until 06:15, past
    // the reserved ten minutes, and is marked all the same.
    wholeStream.startSeconds = int64_t{kDay + 1} * 86400 + 6 * 3600;
    wholeStream.endSeconds = wholeStream.startSeconds + 600;
    grid.SetReservations({byEvent, byTime, wholeStream});

    std::vector<uint16_t> reserved;
    for (const GridBox& b : grid.Boxes())
        if (b.reserved)
            reserved.push_back(b.event.eventId);
    // The boxes are in layout order, so the numbers are sorted to compare the set and not the
    // order.
    std::sort(reserved.begin(), reserved.end());
    EXPECT_EQ(reserved, (std::vector<uint16_t>{0x102, 0x201, 0x300}));

    // The marks survive a new guide and go with an empty list.
    grid.SetGuide(kServices, KnownGuide());
    EXPECT_TRUE(grid.Boxes()[static_cast<size_t>(grid.FindBox(1024, 0x102))].reserved);
    grid.SetReservations({});
    for (const GridBox& b : grid.Boxes())
        EXPECT_FALSE(b.reserved);
}

TEST(ProgrammeGridModel, SearchFindsTitleAndTextInTimeOrderWhateverTheWidthAndCase)
{
    const std::vector<EventRecord> guide = {
        Event(1024, 1, 0, 21, 0, 30, "ＮＨＫニュース７"),
        Event(1025, 2, 0, 19, 0, 30, "天気", "全国の天気　ｎｈｋ"),
        Event(1024, 3, 0, 19, 0, 30, "Nhk Special"),
        Event(1024, 4, 0, 22, 0, 30, "ドラマ"),
    };
    const ProgrammeGridModel grid = Grid(kServices, guide);
    // Find returns box indexes. They are turned into event numbers with their order kept, as the
    // order is part of what is tested.
    const auto ids = [&grid](const std::string& q) {
        std::vector<uint16_t> out;
        for (size_t i : grid.Find(q))
            out.push_back(grid.Boxes()[i].event.eventId);
        return out;
    };
    // Same start: the left column first.
    EXPECT_EQ(ids("nhk"), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(ids("ＮＨＫ"), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(ids("ニュース7"), (std::vector<uint16_t>{1}));
    // The query has a plain space and a half-width letter where the text has an ideographic space
    // and a full-width one.
    EXPECT_EQ(ids("天気 n"), (std::vector<uint16_t>{2}));
    EXPECT_TRUE(ids("映画").empty());
    EXPECT_TRUE(ids("").empty());
    // A query of nothing but an ideographic space counts as empty, and an empty query finds
    // nothing rather than everything.
    EXPECT_TRUE(ids("　").empty());
}

TEST(ProgrammeGridModel, GenresColourBoxesAndExtendedTextIsSearchedAndShown)
{
    EventRecord film = Event(1024, 1, 0, 21, 0, 120, "映画劇場", "名作");
    film.genres = {Genre{0x6, 0x0, 0}, Genre{0x3, 0x1, 0}};  // film first, then drama
    film.extended = {ExtendedItem{"出演者", "山田太郎　ＮＨＫ交響楽団"}, ExtendedItem{"", "字幕あり"}};
    const EventRecord plain = Event(1024, 2, 0, 23, 0, 30, "ニュース");
    const ProgrammeGridModel grid = Grid(kServices, {film, plain});
    // The box takes the first genre of the list, although a second one follows.
    EXPECT_EQ(grid.Boxes()[static_cast<size_t>(grid.FindBox(1024, 1))].genre, 0x6);
    // 0xFF marks a box whose event carries no genre.
    EXPECT_EQ(grid.Boxes()[static_cast<size_t>(grid.FindBox(1024, 2))].genre, 0xFF);

    // These words occur only in the extended text, in full width, so the hit proves that this text
    // is searched with the same folding.
    const std::vector<size_t> found = grid.Find("nhk交響");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], static_cast<size_t>(grid.FindBox(1024, 1)));

    const std::string detail = ProgrammeDetailText(film);
    EXPECT_NE(detail.find("映画劇場"), std::string::npos);
    EXPECT_NE(detail.find("名作"), std::string::npos);
    // A heading stands on a line of its own above its text. An item without a heading is set off
    // by a blank line instead.
    EXPECT_NE(detail.find("出演者\n山田太郎　ＮＨＫ交響楽団"), std::string::npos);
    EXPECT_NE(detail.find("\n\n字幕あり"), std::string::npos);
}

TEST(ProgrammeGridModel, DayLabelsAndDayRows)
{
    const ProgrammeGridModel grid = Grid(kServices, KnownGuide());
    const std::vector<std::string> labels = grid.DayLabels();
    ASSERT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels[0], "03/20(木)");
    EXPECT_EQ(labels[1], "03/21(金)");
    // Seven days on, the weekday is the same again. The eighth label comes from the day count in
    // the scale.
    EXPECT_EQ(labels[7], "03/27(木)");
    EXPECT_EQ(grid.DayTop(0), 0);
    EXPECT_EQ(grid.DayTop(3), 3 * 1440);
    // One minute before the first midnight is one pixel above row 0 at this scale.
    EXPECT_EQ(grid.YOf(int64_t{kDay} * 86400 - 60), -1);
}

TEST(GenreColour, EveryGenreHasAPaleColourAndUnknownIsGrey)
{
    for (uint8_t g = 0; g < 16; ++g) {
        const uint32_t c = GenreColour(g);
        // Every channel at 0xC0 or more keeps black text readable.
        EXPECT_GE((c >> 16) & 0xFF, 0xC0u);
        EXPECT_GE((c >> 8) & 0xFF, 0xC0u);
        EXPECT_GE(c & 0xFF, 0xC0u);
    }
    EXPECT_NE(GenreColour(0), GenreColour(1));
    // Values above 15 are no genre and share one colour, among them the 0xFF that a box without a
    // genre carries.
    EXPECT_EQ(GenreColour(0xFF), GenreColour(0x10));
}

}  // namespace
