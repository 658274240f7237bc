/*
 * Drives the model of the service window without a window, an engine or a message loop. FakeView
 * keeps the two lists as data, ManualPoster holds posted work until a test drains it, and the
 * callbacks record their arguments in Calls. Stream events enter through the On... methods and
 * reach the lists only after Drain. User actions such as ToggleFilter or ReserveByTime act at
 * once, and take the check marks and the selected row from the view.
 */
#include "ui/ServiceWindowModel.h"

#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace torvex;

namespace {

// The two lists as plain rows, so that a test reads what a user would see.
class FakeView : public IServiceView {
public:
    struct Row {
        uint16_t serviceId = 0;  // on-air rows only
        // Columns of the service list are id, name, programme, PMT PID and components. On-air rows
        // use the first three.
        std::string cells[5];
        bool checked = false;
        std::string tip;
    };
    std::vector<Row> services;
    std::vector<Row> onAir;
    int selected = -1;
    bool listEnabled = true;
    bool filterChecked = false;
    // The index of the event the user picks in the guide dialog, or -1 for none.
    int epgAnswer = -1;
    std::vector<EventRecord> epgShown;
    int epgRuns = 0;

    void ClearLists() override
    {
        services.clear();
        onAir.clear();
    }
    void InsertServiceRow(int row, const std::string& idText) override
    {
        Row r;
        r.cells[0] = idText;
        // A position beyond the end is clamped, so the row is then appended.
        services.insert(services.begin() + std::min<size_t>(row, services.size()), r);
    }
    int ServiceRowCount() override { return static_cast<int>(services.size()); }
    void SetServiceChecked(int row, bool checked) override
    {
        // A row number outside the list is ignored here and in the other setters, much as a real
        // list would have no such row to change.
        if (Valid(services, row))
            services[row].checked = checked;
    }
    bool IsServiceChecked(int row) override { return Valid(services, row) && services[row].checked; }
    int SelectedServiceRow() override { return selected; }
    void SetServiceListEnabled(bool enabled) override { listEnabled = enabled; }
    void InsertOnAirRow(uint16_t serviceId, const std::string& idText) override
    {
        Row r;
        r.serviceId = serviceId;
        r.cells[0] = idText;
        // On-air rows are kept in ascending order of service id: the new row goes before the first
        // greater one. If 1280 is there first, 1024 still lands above it.
        auto at = std::find_if(onAir.begin(), onAir.end(), [&](const Row& x) { return x.serviceId > serviceId; });
        onAir.insert(at, r);
    }
    int OnAirRowCount() override { return static_cast<int>(onAir.size()); }
    // 0 is the answer for a row that does not exist.
    uint16_t OnAirRowService(int row) override { return Valid(onAir, row) ? onAir[row].serviceId : 0; }
    void SetCell(List list, int row, int column, const std::string& text) override
    {
        auto& rows = Rows(list);
        if (Valid(rows, row))
            rows[row].cells[column] = text;
    }
    std::string RowTip(List list, int row) override
    {
        auto& rows = Rows(list);
        return Valid(rows, row) ? rows[row].tip : std::string();
    }
    void SetRowTip(List list, int row, const std::string& text) override
    {
        auto& rows = Rows(list);
        if (Valid(rows, row))
            rows[row].tip = text;
    }
    void SetFilterChecked(bool checked) override { filterChecked = checked; }
    int RunEpgDialog(const EventRecord* events, int count) override
    {
        ++epgRuns;
        // The events are copied, so a test can examine them after the dialog call has returned.
        epgShown.assign(events, events + count);
        return epgAnswer;
    }

private:
    static bool Valid(const std::vector<Row>& rows, int row) { return row >= 0 && row < static_cast<int>(rows.size()); }
    std::vector<Row>& Rows(List list) { return list == kServiceList ? services : onAir; }
};

constexpr uint32_t kDay = 54545;  // 2008-03-20, a Thursday

MjdTime At(uint32_t mjd, int h, int m, int s = 0) { return MjdTime{mjd, static_cast<uint32_t>(h * 3600 + m * 60 + s)}; }

// An event as the EIT handler makes one; the end is worked out here by hand.
EventRecord Event(uint16_t serviceId, uint16_t eventId, MjdTime start, int32_t duration, const char* name,
                  uint8_t kind = 1, uint8_t version = 0)
{
    EventRecord e{};
    e.kind = kind;
    e.version = version;
    e.serviceId = serviceId;
    e.eventId = eventId;
    // The name is cut to its field and terminated, whatever its length.
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.start = start;
    if (duration < 0) {
        // An unknown end keeps the day of the start and has all bits set in the seconds.
        e.end = MjdTime{start.mjd, 0xFFFFFFFFu};
    } else {
        // The sum is made in 64 bits and then split into day and seconds. 21:54 with 360 seconds
        // is 78840 + 360 = 79200, which is 22:00 on the same day.
        uint64_t end = uint64_t{start.seconds} + static_cast<uint64_t>(duration);
        e.end = MjdTime{start.mjd + static_cast<uint32_t>(end / 86400), static_cast<uint32_t>(end % 86400)};
    }
    e.durationSeconds = duration;
    return e;
}

// prefix, then a local date and time as YYYYMMDD-HHMMSS.
bool IsStampedFolder(const std::string& path, const std::string& prefix)
{
    // The stamp has 15 characters: eight digits, a hyphen and six digits. With the length checked
    // first, the index below stays inside the path.
    if (path.size() != prefix.size() + 15 || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < 15; ++i) {
        const char c = path[prefix.size() + i];
        // Position 8 has to be the hyphen, and the others have to be digits.
        if (i == 8 ? c != '-' : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

struct FilterCall {
    std::vector<uint16_t> services;
    std::vector<uint16_t> pids;
    // True only if both pointers were null and both counts zero, which is how the model says that
    // nothing is filtered. Two empty vectors alone would not tell this from lists of length zero.
    bool nullLists = false;
};

// One record serves both reservation callbacks, and kind tells which one wrote it. Fields that a
// callback does not receive stay zero.
struct Reservation {
    std::string kind;
    uint16_t networkId = 0, tsId = 0, serviceId = 0, eventId = 0;
    MjdTime start{};
    uint32_t duration = 0;
    std::string name;
};

// What the callbacks were given, in order of arrival. The names map goes the other way: a test
// fills it, and OnName answers from it.
struct Calls {
    std::vector<FilterCall> filters;
    std::vector<Reservation> reservations;
    std::vector<std::pair<std::string, uint16_t>> saves;
    std::map<uint16_t, std::string> names;
};

void OnFilter(const uint16_t* s, uint32_t sc, const uint16_t* p, uint32_t pc, void* user)
{
    FilterCall c;
    if (s)
        c.services.assign(s, s + sc);
    if (p)
        c.pids.assign(p, p + pc);
    c.nullLists = !s && !p && sc == 0 && pc == 0;
    // The user pointer is the address of the fixture's Calls, as passed when the callback was set.
    static_cast<Calls*>(user)->filters.push_back(c);
}

int OnByTime(uint16_t sid, const MjdTime* start, uint32_t duration, const char* name, void* user)
{
    Reservation r;
    r.kind = "time";
    r.serviceId = sid;
    // Only a pointer to the start time comes in, so the value itself is stored.
    r.start = *start;
    r.duration = duration;
    r.name = name;
    static_cast<Calls*>(user)->reservations.push_back(r);
    return 1;
}

int OnByEvent(uint16_t nid, uint16_t tsid, uint16_t sid, uint16_t eid, const char* name, void* user)
{
    Reservation r;
    r.kind = "event";
    r.networkId = nid;
    r.tsId = tsid;
    r.serviceId = sid;
    r.eventId = eid;
    r.name = name;
    static_cast<Calls*>(user)->reservations.push_back(r);
    return 1;
}

int OnSave(const char* folder, uint16_t pid, void* user)
{
    static_cast<Calls*>(user)->saves.emplace_back(folder, pid);
    return 1;
}

int OnName(uint16_t sid, char* buffer, uint32_t size, void* user)
{
    auto& names = static_cast<Calls*>(user)->names;
    auto it = names.find(sid);
    // 0 tells that no name is known, and the buffer is left untouched.
    if (it == names.end())
        return 0;
    std::snprintf(buffer, size, "%s", it->second.c_str());
    return 1;
}

class ServiceWindowTest : public ::testing::Test {
protected:
    ServiceWindowTest() : model(view, poster, ui)
    {
        // All five callbacks share the same user pointer, so one object collects whatever the
        // model sends out.
        model.SetFilterProc(OnFilter, &calls);
        model.SetReserveByTimeProc(OnByTime, &calls);
        model.SetReserveByEventProc(OnByEvent, &calls);
        model.SetDataSaveProc(OnSave, &calls);
        model.SetServiceNameProc(OnName, &calls);
    }

    // Two services of one stream, 0x0400 and 0x0401, sharing PID 0x0910.
    void TwoServices()
    {
        model.OnPatEntry(0x0400, 0x1FC8);
        model.OnPatEntry(0x0401, 0x1FC9);
        // PID 0x0910 is in both services on purpose: the filter tests need a PID that may not be
        // dropped while one of its services is still wanted.
        const PmtEntry a[] = {{0x02, 0x0111}, {0x0F, 0x0112}, {0x0D, 0x0910}};
        const PmtEntry b[] = {{0x02, 0x0121}, {0x0F, 0x0122}, {0x0D, 0x0910}};
        model.OnPmtComponents(0x0400, a, 3);
        model.OnPmtComponents(0x0401, b, 3);
        // Without this drain the rows would not exist yet, and tests that uncheck or select one
        // would have nothing to act on.
        poster.Drain();
    }

    // Members are built in this order and destroyed in reverse. The model comes last because it is
    // given the view, the poster and the UI services, and because its callbacks point to calls.
    FakeView view;
    ManualPoster poster;
    ScriptedUiServices ui;
    Calls calls;
    ServiceWindowModel model;
};

TEST(ServiceWindowComponents, StreamTypeNames)
{
    const std::pair<uint8_t, const char*> table[] = {
        {0x01, "mpg"}, {0x02, "m2v"}, {0x06, "m2s"}, {0x0D, "dat"}, {0x0F, "aac"},
        {0x10, "mp4"}, {0x1B, "264"}, {0x04, "???"}, {0x00, "???"}, {0xFF, "???"},
    };
    for (const auto& [type, name] : table)
        EXPECT_STREQ(StreamTypeName(type), name) << int{type};
}

TEST(ServiceWindowComponents, TwentyComponentsShowSixteenAndRecordFifteen)
{
    std::vector<PmtEntry> entries;
    // Only the first component is of type 0x1B, which makes the start of the text distinct. The
    // PIDs count up, so the cut can be read from the last one.
    for (uint16_t i = 0; i < 20; ++i)
        entries.push_back({static_cast<uint8_t>(i == 0 ? 0x1B : 0x0F), static_cast<uint16_t>(0x0100 + i)});
    std::vector<uint16_t> pids;
    const std::string text = BuildComponentText(entries.data(), 20, &pids);

    EXPECT_EQ(text.substr(0, 24), "0x0100(264) 0x0101(aac) ");
    // Each component takes 12 characters, such as \"0x0100(264) \" with its space. Sixteen of them
    // and three dots make 195.
    EXPECT_EQ(text.size(), 16u * 12 + 3);
    EXPECT_EQ(text.substr(text.size() - 15), "0x010F(aac) ...");
    ASSERT_EQ(pids.size(), 15u);
    EXPECT_EQ(pids.front(), 0x0100);
    // The text shows one component more than is recorded: 0x010F appears in it, but the recorded
    // PIDs stop at 0x010E.
    EXPECT_EQ(pids.back(), 0x010E);
}

TEST(ServiceWindowComponents, FifteenComponentsFitWithoutEllipsis)
{
    // All fifteen entries are equal. They still give fifteen pieces of text and fifteen PIDs, so
    // duplicates are not merged.
    std::vector<PmtEntry> entries(15, PmtEntry{0x02, 0x0111});
    std::vector<uint16_t> pids;
    const std::string text = BuildComponentText(entries.data(), 15, &pids);
    EXPECT_EQ(text.size(), 15u * 12);
    EXPECT_EQ(text.find("..."), std::string::npos);
    EXPECT_EQ(pids.size(), 15u);
}

TEST_F(ServiceWindowTest, PatRowsAreCheckedInPatOrderWithDecimalIdAndHexPmt)
{
    model.OnPatEntry(1024, 0x01F0);
    model.OnPatEntry(1025, 0x1FC9);
    // The PMT PID is shown with four digits in upper case, so this one has to appear as 0x0ABC.
    model.OnPatEntry(23608, 0x0abc);
    EXPECT_TRUE(view.services.empty()) << "lists change only on the UI thread";
    poster.Drain();

    ASSERT_EQ(view.services.size(), 3u);
    const char* ids[] = {"1024", "1025", "23608"};
    const char* pmts[] = {"0x01F0", "0x1FC9", "0x0ABC"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view.services[i].cells[0], ids[i]);
        EXPECT_EQ(view.services[i].cells[3], pmts[i]);
        EXPECT_TRUE(view.services[i].checked);
        // As long as no name has arrived, the tip is the number in brackets alone.
        EXPECT_EQ(view.services[i].tip, std::string("(") + ids[i] + ")");
    }
}

TEST_F(ServiceWindowTest, SecondPatVersionAppendsOnlyTheNewService)
{
    model.OnPatEntry(0x0400, 0x1FC8);
    model.OnPatEntry(0x0401, 0x1FC9);
    poster.Drain();
    // The next version drops 0x0401 and adds 0x0402; 0x0400 moves its PMT.
    model.OnPatEntry(0x0400, 0x1FD0);
    model.OnPatEntry(0x0402, 0x1FCA);
    poster.Drain();

    ASSERT_EQ(view.services.size(), 3u);
    EXPECT_EQ(view.services[0].cells[0], "1024");
    EXPECT_EQ(view.services[0].cells[3], "0x1FC8") << "a changed PMT PID is not shown";
    EXPECT_EQ(view.services[1].cells[0], "1025") << "a removed service stays listed";
    EXPECT_EQ(view.services[2].cells[0], "1026");
    EXPECT_EQ(view.services[2].cells[3], "0x1FCA");
}

TEST_F(ServiceWindowTest, PmtAndNameFillTheirCells)
{
    model.OnPatEntry(0x0400, 0x1FC8);
    const PmtEntry e[] = {{0x02, 0x0111}, {0x04, 0x0112}};
    model.OnPmtComponents(0x0400, e, 2);
    model.OnServiceName(0x0400, "ＮＨＫ総合");
    // A name for a service that has no row is dropped and does not create one.
    model.OnServiceName(0x0999, "unlisted");
    poster.Drain();

    ASSERT_EQ(view.services.size(), 1u);
    // The question marks are escaped because two of them before a closing bracket form a trigraph,
    // which some language modes replace.
    EXPECT_EQ(view.services[0].cells[4], "0x0111(m2v) 0x0112(\?\?\?) ");
    EXPECT_EQ(view.services[0].cells[1], "ＮＨＫ総合");
    EXPECT_EQ(view.services[0].tip, "ＮＨＫ総合(1024)");
    // A component of unknown type is recorded like any other; only its label differs.
    EXPECT_EQ(model.ComponentPids(0x0400), (std::vector<uint16_t>{0x0111, 0x0112}));
}

TEST_F(ServiceWindowTest, LaterPmtReplacesTheComponentPids)
{
    model.OnPatEntry(0x0400, 0x1FC8);
    const PmtEntry first[] = {{0x02, 0x0111}, {0x0F, 0x0112}};
    const PmtEntry second[] = {{0x02, 0x0111}, {0x0F, 0x0113}};
    model.OnPmtComponents(0x0400, first, 2);
    // Both versions are queued before the drain, so they are applied one after the other and the
    // later one has to win.
    model.OnPmtComponents(0x0400, second, 2);
    poster.Drain();
    EXPECT_EQ(view.services[0].cells[4], "0x0111(m2v) 0x0113(aac) ");
    // The PIDs are replaced and not merged: 0x0112 from the first version is gone.
    EXPECT_EQ(model.ComponentPids(0x0400), (std::vector<uint16_t>{0x0111, 0x0113}));
}

TEST_F(ServiceWindowTest, LongServiceNameIsCutForTheRowButNotTheCell)
{
    model.OnPatEntry(0x0400, 0x1FC8);
    // 20 kanji: 60 bytes, more than a name holds.
    const std::string longName = "一二三四五六七八九十一二三四五六七八九十";
    model.OnServiceName(0x0400, longName.c_str());
    poster.Drain();
    EXPECT_EQ(view.services[0].cells[1], longName);
    // The tip is built from the stored name, which is cut to 14 whole characters, or 42 bytes. The
    // cell gets the text as it came.
    EXPECT_EQ(view.services[0].tip, longName.substr(0, 14 * 3) + "(1024)");
}

TEST_F(ServiceWindowTest, OnAirRowsOnlyWhileShownAndMarkedForThisStream)
{
    const EventRecord other = Event(0x0500, 1, At(kDay, 21, 0), 3240, "他局の番組", 2);
    model.OnEitEvent(0x0500, &other, 0);
    poster.Drain();
    EXPECT_TRUE(view.onAir.empty()) << "hidden window adds no row";

    model.SetShown(true);
    // The event has to be sent again, since the one that arrived while the window was hidden left
    // no row behind.
    model.OnEitEvent(0x0500, &other, 0);
    const EventRecord own = Event(0x0400, 2, At(kDay, 21, 0), 3240, "自局の番組");
    model.OnEitEvent(0x0400, &own, 1);
    model.OnEitEvent(0x0400, &own, 0);  // a listed service keeps its text
    poster.Drain();

    ASSERT_EQ(view.onAir.size(), 2u);
    // The rows are sorted by service id although 0x0500 came first. The star marks a service whose
    // event was reported with 1 as the last argument.
    EXPECT_EQ(view.onAir[0].cells[0], "1024*");
    EXPECT_EQ(view.onAir[1].cells[0], "1280");
}

TEST_F(ServiceWindowTest, TickShowsCurrentAndNextProgramme)
{
    model.SetShown(true);
    TwoServices();
    // This name is known only to the name callback. No OnServiceName was sent, so the tip in the
    // service list starts with the bare number.
    calls.names[0x0400] = "テレビ一";
    const EventRecord now = Event(0x0400, 0x1234, At(kDay, 21, 0), 54 * 60, "ニュース");
    const EventRecord next = Event(0x0400, 0x1235, At(kDay, 21, 54), 6 * 60, "天気");
    model.OnEitEvent(0x0400, &now, 1);
    model.OnEitEvent(0x0400, &next, 1);
    poster.Drain();

    // Events alone do not fill the programme cells. The stream time decides which one is current,
    // so it has to be posted after them.
    model.PostStreamTime(At(kDay, 21, 10));
    poster.Drain();

    EXPECT_EQ(view.services[0].cells[2], "21:00 - 21:54 ニュース");
    EXPECT_EQ(view.services[1].cells[2], "");
    const std::string tip = view.services[0].tip;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(tip.rfind("(1024)\n\n現在の番組>> 2008/03/20(木) 21:00 - 21:54", 0), 0u) << tip;
    EXPECT_NE(tip.find("\nニュース"), std::string::npos) << tip;
    EXPECT_NE(tip.find("\n\n次の番組>> 2008/03/20(木) 21:54 - 22:00"), std::string::npos) << tip;
    EXPECT_NE(tip.find("\n天気"), std::string::npos) << tip;

    // Only service 0x0400 has sent an event, so it is the only one on the air list.
    ASSERT_EQ(view.onAir.size(), 1u);
    EXPECT_EQ(view.onAir[0].cells[1], "テレビ一") << "on-air names come from the engine";
    EXPECT_EQ(view.onAir[0].cells[2], "21:00 - 21:54 ニュース");
    EXPECT_EQ(view.onAir[0].tip.rfind("テレビ一(1024)\n\n現在の番組>> ", 0), 0u) << view.onAir[0].tip;

    // After the end the next programme takes over; the one after it is unknown.
    model.PostStreamTime(At(kDay, 21, 54));
    poster.Drain();
    EXPECT_EQ(view.services[0].cells[2], "21:54 - 22:00 天気");
    EXPECT_EQ(view.services[0].tip.find("次の番組"), std::string::npos);
}

TEST_F(ServiceWindowTest, UndefinedDurationShowsUndecidedEndAndNoNext)
{
    TwoServices();
    const EventRecord open = Event(0x0400, 7, At(kDay, 21, 0), -1, "特番");
    const EventRecord later = Event(0x0400, 8, At(kDay, 23, 0), 600, "後番組");
    model.OnEitEvent(0x0400, &open, 1);
    model.OnEitEvent(0x0400, &later, 1);
    model.PostStreamTime(At(kDay, 21, 30));
    poster.Drain();

    EXPECT_EQ(view.services[0].cells[2], "21:00 - 未定  特番");
    // While the end of the current programme is open, a later one is not offered as next, although
    // it is known to start at 23:00.
    EXPECT_EQ(view.services[0].tip.find("次の番組"), std::string::npos);
    view.selected = 0;
    // The argument true asks for the next slot and false for the current one.
    model.ReserveByTime(true);
    model.ReserveByEvent(true);
    EXPECT_TRUE(calls.reservations.empty()) << "the next slot is empty";
}

TEST_F(ServiceWindowTest, ProgrammeThatVanishesAndReturnsIsShownAgain)
{
    TwoServices();
    const EventRecord e = Event(0x0400, 9, At(kDay, 21, 0), 3600, "映画");
    model.OnEitEvent(0x0400, &e, 1);
    model.PostStreamTime(At(kDay, 21, 30));
    poster.Drain();
    ASSERT_EQ(view.services[0].cells[2], "21:00 - 22:00 映画");

    // The stream time jumps past its end: purged and gone.
    model.PostStreamTime(At(kDay, 22, 30));
    poster.Drain();
    EXPECT_EQ(view.services[0].cells[2], "");
    // The tip has to lose its programme part as well as the cell, or it would go on naming a film
    // that is over.
    EXPECT_EQ(view.services[0].tip.find("現在の番組"), std::string::npos);

    // The same programme arrives again and the time goes back to it.
    model.OnEitEvent(0x0400, &e, 1);
    // The time goes back by an hour, so the cell has to be worked out again and may not be skipped
    // as already shown.
    model.PostStreamTime(At(kDay, 21, 31));
    poster.Drain();
    EXPECT_EQ(view.services[0].cells[2], "21:00 - 22:00 映画");
}

TEST_F(ServiceWindowTest, FilterPassesUncheckedServiceAndOnlyItsOwnPids)
{
    TwoServices();
    // A checked row is a service to keep, so unchecking the second one asks for its removal.
    view.services[1].checked = false;
    model.ToggleFilter();

    ASSERT_EQ(calls.filters.size(), 1u);
    EXPECT_EQ(calls.filters[0].services, std::vector<uint16_t>{0x0401});
    // 0x0910 also belongs to the checked service 0x0400 and must keep flowing, so only the two
    // PIDs that 0x0401 has to itself are sent.
    EXPECT_EQ(calls.filters[0].pids, (std::vector<uint16_t>{0x0121, 0x0122})) << "0x0910 is shared";
    EXPECT_TRUE(model.FilterActive());
    EXPECT_TRUE(view.filterChecked);
    // The service list is disabled while the filter is on, so its check marks keep matching the
    // lists that were sent.
    EXPECT_FALSE(view.listEnabled);

    model.ToggleFilter();
    ASSERT_EQ(calls.filters.size(), 2u);
    EXPECT_TRUE(calls.filters[1].nullLists);
    EXPECT_FALSE(model.FilterActive());
    EXPECT_FALSE(view.filterChecked);
    EXPECT_TRUE(view.listEnabled);
}

TEST_F(ServiceWindowTest, FilterWithEveryRowCheckedPassesNothing)
{
    TwoServices();
    model.ToggleFilter();
    ASSERT_EQ(calls.filters.size(), 1u);
    EXPECT_TRUE(calls.filters[0].nullLists);
    // The state follows the switch and not the lists: the filter counts as active although there
    // is nothing to remove.
    EXPECT_TRUE(model.FilterActive());
}

TEST_F(ServiceWindowTest, PostedFilterOffClearsTheFilterInAnyState)
{
    TwoServices();
    view.services[0].checked = false;
    model.ToggleFilter();
    // The request is only queued here, so it may come from a thread other than that of the UI.
    model.PostFilterOff();
    EXPECT_TRUE(model.FilterActive()) << "runs on the UI thread";
    poster.Drain();
    EXPECT_FALSE(model.FilterActive());
    EXPECT_TRUE(view.listEnabled);
    EXPECT_TRUE(calls.filters.back().nullLists);

    model.PostFilterOff();
    poster.Drain();
    // One call from switching on and one from each request to switch off. The second request still
    // sends its call, although the filter was off already.
    EXPECT_EQ(calls.filters.size(), 3u);
    EXPECT_TRUE(calls.filters.back().nullLists);
}

TEST_F(ServiceWindowTest, ReservationsCarryTheSlotValues)
{
    TwoServices();
    EventRecord now = Event(0x0400, 0x1234, At(kDay, 21, 0), 3240, "ニュース");
    EventRecord next = Event(0x0400, 0x1235, At(kDay, 21, 54), 360, "天気");
    model.OnEitEvent(0x0400, &now, 1);
    model.OnEitEvent(0x0400, &next, 1);
    model.PostStreamTime(At(kDay, 21, 10));
    poster.Drain();

    model.ReserveByTime(false);
    EXPECT_TRUE(calls.reservations.empty()) << "no row selected";

    view.selected = 0;
    // The four calls record, in this order, current and next by time, then current and next by
    // event.
    model.ReserveByTime(false);
    model.ReserveByTime(true);
    model.ReserveByEvent(false);
    model.ReserveByEvent(true);
    ASSERT_EQ(calls.reservations.size(), 4u);
    const Reservation& t0 = calls.reservations[0];
    EXPECT_EQ(t0.kind, "time");
    EXPECT_EQ(t0.serviceId, 0x0400);
    EXPECT_EQ(t0.start, At(kDay, 21, 0));
    EXPECT_EQ(t0.duration, 3240u);
    EXPECT_EQ(t0.name, "ニュース");
    EXPECT_EQ(calls.reservations[1].start, At(kDay, 21, 54));
    EXPECT_EQ(calls.reservations[1].duration, 360u);
    const Reservation& e1 = calls.reservations[3];
    EXPECT_EQ(e1.kind, "event");
    // Event sets neither networkId nor tsId, and both arrive as 0.
    EXPECT_EQ(e1.networkId, 0);
    EXPECT_EQ(e1.tsId, 0);
    EXPECT_EQ(e1.serviceId, 0x0400);
    EXPECT_EQ(e1.eventId, 0x1235);
    EXPECT_EQ(e1.name, "天気");
    EXPECT_EQ(calls.reservations[2].eventId, 0x1234);

    // The second service has no programmes at all.
    view.selected = 1;
    model.ReserveByTime(false);
    model.ReserveByEvent(false);
    // A selected row without programmes adds no reservation, so the count stays at four.
    EXPECT_EQ(calls.reservations.size(), 4u);
}

TEST_F(ServiceWindowTest, ReserveByTimeOfOpenEndedProgrammePassesNoDuration)
{
    TwoServices();
    const EventRecord open = Event(0x0400, 7, At(kDay, 21, 0), -1, "特番");
    model.OnEitEvent(0x0400, &open, 1);
    model.PostStreamTime(At(kDay, 21, 30));
    poster.Drain();
    view.selected = 0;
    model.ReserveByTime(false);
    ASSERT_EQ(calls.reservations.size(), 1u);
    // An open duration is -1 in the record, but the callback takes an unsigned number, where -1
    // would read as 4294967295 seconds. 0 is passed instead.
    EXPECT_EQ(calls.reservations[0].duration, 0u);
}

TEST_F(ServiceWindowTest, ProgrammeGuideListsSortedEventsAndReservesTheChoice)
{
    TwoServices();
    const EventRecord a = Event(0x0400, 0x0030, At(kDay, 21, 0), 600, "三番目");
    const EventRecord b = Event(0x0400, 0x0010, At(kDay, 19, 0), 600, "一番目", 3);
    const EventRecord c = Event(0x0400, 0x0020, At(kDay, 20, 0), 600, "二番目", 3);
    // The events arrive out of order, at 21:00, 19:00 and 20:00. Nothing is drained and no stream
    // time is posted, because the guide does not depend on either.
    for (const EventRecord* e : {&a, &b, &c})
        model.OnEitEvent(0x0400, e, 1);

    view.selected = 1;  // no programmes: no guide
    model.ShowProgrammeGuide();
    EXPECT_EQ(view.epgRuns, 0);

    view.selected = 0;
    view.epgAnswer = -1;
    model.ShowProgrammeGuide();
    ASSERT_EQ(view.epgRuns, 1);
    ASSERT_EQ(view.epgShown.size(), 3u);
    // Start times and event ids rise together in this data, so the expected order is the same by
    // either of them.
    EXPECT_EQ(view.epgShown[0].eventId, 0x0010);
    EXPECT_EQ(view.epgShown[1].eventId, 0x0020);
    EXPECT_EQ(view.epgShown[2].eventId, 0x0030);
    EXPECT_TRUE(calls.reservations.empty());

    // The answer is an index into the sorted list that was shown, not into the order of arrival.
    // Index 1 is therefore the event at 20:00.
    view.epgAnswer = 1;
    model.ShowProgrammeGuide();
    ASSERT_EQ(calls.reservations.size(), 1u);
    EXPECT_EQ(calls.reservations[0].kind, "event");
    EXPECT_EQ(calls.reservations[0].serviceId, 0x0400);
    EXPECT_EQ(calls.reservations[0].eventId, 0x0020);
    EXPECT_EQ(calls.reservations[0].name, "二番目");
}

TEST_F(ServiceWindowTest, DataSaveAsksForFolderAndSavesEachComponentPid)
{
    TwoServices();
    view.selected = 0;
    ui.folderAnswers = {""};
    model.SaveDataBroadcast();
    EXPECT_TRUE(calls.saves.empty()) << "cancelled picker";

    ui.folderAnswers = {"/tmp/dl"};
    model.SaveDataBroadcast();
    ASSERT_EQ(calls.saves.size(), 3u);
    // The folder is named after the service in decimal and the time of the save, below the place
    // that was picked.
    EXPECT_TRUE(IsStampedFolder(calls.saves[0].first, "/tmp/dl/1024-")) << calls.saves[0].first;
    EXPECT_EQ(calls.saves[0].second, 0x0111);
    EXPECT_EQ(calls.saves[1].second, 0x0112);
    // The shared PID 0x0910 is saved too: what another service uses matters only to the filter.
    EXPECT_EQ(calls.saves[2].second, 0x0910);
    // The stamp is taken once per save, so all files of one save end up in the same folder even if
    // the second changes meanwhile.
    EXPECT_EQ(calls.saves[2].first, calls.saves[0].first);
}

TEST_F(ServiceWindowTest, StreamResetEmptiesEverythingAndDropsStaleMessages)
{
    model.SetShown(true);
    TwoServices();
    const EventRecord e = Event(0x0400, 9, At(kDay, 21, 0), 3600, "映画");
    model.OnEitEvent(0x0400, &e, 1);
    view.services[0].checked = false;
    // The filter is switched on first, so that the reset has something to release.
    model.ToggleFilter();
    poster.Drain();

    model.OnPatEntry(0x0402, 0x1FCA);  // still queued when the reset comes
    model.OnStreamReset();
    poster.Drain();

    EXPECT_TRUE(view.services.empty());
    EXPECT_TRUE(view.onAir.empty());
    EXPECT_FALSE(model.FilterActive());
    EXPECT_TRUE(calls.filters.back().nullLists);
    // 0 means that the row no longer stands for a service.
    EXPECT_EQ(model.ServiceOfRow(0), 0);

    // The store went too: a new PAT starts from row 0 without programmes.
    model.OnPatEntry(0x0400, 0x1FC8);
    model.PostStreamTime(At(kDay, 21, 30));
    poster.Drain();
    ASSERT_EQ(view.services.size(), 1u);
    // 21:30 lies within the film that was stored before the reset. The empty cell shows that the
    // stored events are gone too.
    EXPECT_EQ(view.services[0].cells[2], "");
    EXPECT_EQ(model.ServiceOfRow(0), 0x0400);
}

// The entry points come from the processing thread while the UI thread
// drains; the sanitizer builds check the hand-over.
TEST_F(ServiceWindowTest, EntryPointsFromAnotherThread)
{
    model.SetShown(true);
    // This flag is written by one thread and read by the other, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread processing([&] {
        for (uint16_t round = 0; round < 200; ++round) {
            const uint16_t sid = static_cast<uint16_t>(0x0400 + round % 8);
            model.OnPatEntry(sid, static_cast<uint16_t>(0x1FC8 + round % 8));
            // The entries and the event live for one round only, while the queued work may run
            // later. The model therefore cannot rely on these pointers once a call has returned.
            const PmtEntry e[] = {{0x02, static_cast<uint16_t>(0x0100 + round % 8)}};
            model.OnPmtComponents(sid, e, 1);
            const EventRecord ev = Event(sid, round, At(kDay, 21, 0), 3600, "番組");
            model.OnEitEvent(sid, &ev, 1);
            // The reset falls in the middle of the run. The 99 rounds after it go through all
            // eight services again, which is why eight rows are expected at the end.
            if (round == 100)
                model.OnStreamReset();
        }
        done = true;
    });
    // The main thread plays the UI thread: it drains the queue and refreshes the programmes while
    // new events keep coming in.
    while (!done) {
        poster.Drain();
        model.RefreshProgrammes(At(kDay, 21, 30));
    }
    // Joining comes before the last drain, so that everything the other thread posted is in the
    // queue by then.
    processing.join();
    poster.Drain();
    EXPECT_EQ(view.services.size(), 8u);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(view.services[row].cells[0], std::to_string(model.ServiceOfRow(row)));
}

}  // namespace
