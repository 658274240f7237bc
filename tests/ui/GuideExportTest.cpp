// The exported guide from a store filled by hand: what the title says about
// the episode, the flags of its symbols, text that XML must escape, and an
// event whose end only a later event tells.
#include "ui/GuideExport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 61396;  // 2026-12-22

EventRecord Event(uint16_t id, uint32_t start, int32_t duration, const std::string& title)
{
    EventRecord e{};
    e.kind = EVENTKIND_SCHEDULE_ACTUAL;
    e.serviceId = 0x0400;
    e.eventId = id;
    e.start = {kDay, start};
    e.durationSeconds = duration;
    // The end is not carried into the next day, so start plus duration has to stay below 86400:
    // 20:00 with 1800 seconds gives 73800. A negative duration sets the unknown-end mark instead.
    e.end = duration < 0 ? MjdTime{kDay, kUnknownEndSeconds} : MjdTime{kDay, start + static_cast<uint32_t>(duration)};
    e.title = title;
    return e;
}

std::string Programme(const std::string& xml, const std::string& title)
{
    // The title is searched as it stands in the XML, so callers pass the form after width
    // conversion and escaping.
    const size_t at = xml.find("<title lang=\"ja\">" + title + "</title>");
    if (at == std::string::npos)
        return "";
    // Searching backwards from the title finds the head of the same element. The returned piece
    // ends before the closing tag, and an empty string means that the title was not written.
    const size_t head = xml.rfind("<programme", at);
    return xml.substr(head, xml.find("</programme>", at) - head);
}

TEST(GuideExport, EpisodeSubTitleAndFlagsFromTheTitle)
{
    CEventStore store;
    // ドラマ 第3話「嵐の夜」 [新] [初]; 特集 #12 [終]; ニュース [再] with no number.
    EventRecord drama = Event(1, 19 * 3600, 3600, "ドラマ　第３話「嵐の夜」 \U0001F21F\U0001F220");
    drama.summary = "Tom & Jerry <live>";
    // An item with a heading is written as heading, colon and text. One without a heading gives
    // its text alone, and its line break is kept.
    drama.extended = {{"出演者", "山田"}, {"", "続き\nです"}};
    drama.genres = {{0x3, 0x0, 0xFF}};
    ASSERT_EQ(store.Insert(0x0400, drama), 1);
    ASSERT_EQ(store.Insert(0x0400, Event(2, 20 * 3600, 1800, "特集 #12 \U0001F221")), 1);
    ASSERT_EQ(store.Insert(0x0400, Event(3, 21 * 3600, 1800, "ニュース \U0001F21E")), 1);
    const std::string xml = GuideExport(store, {}, {}).Xmltv();

    // The full-width digit ３ has become 3, while the ideographic space, the brackets and the
    // symbols stay as they were.
    const std::string first = Programme(xml, "ドラマ　第3話「嵐の夜」 \U0001F21F\U0001F220");
    ASSERT_FALSE(first.empty()) << xml;
    EXPECT_NE(first.find("<sub-title lang=\"ja\">嵐の夜</sub-title>"), std::string::npos) << first;
    EXPECT_NE(first.find("<desc lang=\"ja\">Tom &amp; Jerry &lt;live&gt;\n出演者: 山田\n続き\nです</desc>"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("<category lang=\"ja\">ドラマ</category>\n    <category lang=\"ja\">国内ドラマ</category>\n"
                         "    <category lang=\"en\">Movie / Drama</category>"),
              std::string::npos)
        << first;
    // The xmltv_ns system counts from zero, so episode 3 is written as 2. The onscreen form keeps
    // the number as a viewer reads it.
    EXPECT_NE(first.find("<episode-num system=\"xmltv_ns\">.2.</episode-num>\n"
                         "    <episode-num system=\"onscreen\">第3話</episode-num>"),
              std::string::npos)
        << first;
    // The title has the symbol for new before the one for a first showing, but the output puts
    // premiere first. The order of the elements does not follow the title.
    EXPECT_NE(first.find("<premiere />\n    <new />"), std::string::npos) << first;
    EXPECT_EQ(first.find("<last-chance />"), std::string::npos);

    const std::string second = Programme(xml, "特集 #12 \U0001F221");
    EXPECT_NE(second.find("<episode-num system=\"onscreen\">#12</episode-num>"), std::string::npos) << second;
    // Without text in 「」 there is no sub-title, although an episode number was found.
    EXPECT_EQ(second.find("<sub-title"), std::string::npos);
    EXPECT_NE(second.find("<last-chance />"), std::string::npos);

    const std::string third = Programme(xml, "ニュース \U0001F21E");
    EXPECT_EQ(third.find("<episode-num"), std::string::npos) << third;
    EXPECT_NE(third.find("<previously-shown />"), std::string::npos) << third;
}

TEST(GuideExport, OpenEventWaitsForTheNextOneAndFullWidthIsKeptOnRequest)
{
    CEventStore store;
    ASSERT_EQ(store.Insert(0x0400, Event(1, 19 * 3600, -1, "映画ＡＢＣ１")), 1);
    std::string xml = GuideExport(store, {{0x0400, "局"}}, {}).Xmltv();
    EXPECT_EQ(xml.find("<programme"), std::string::npos) << "no stop yet, so not written";
    EXPECT_NE(xml.find("<display-name lang=\"ja\">局</display-name>"), std::string::npos);
    auto json = nlohmann::json::parse(GuideExport(store, {}, {}).Json());
    // JSON lists the open event with a null end, whereas XMLTV leaves it out until a stop time is
    // known.
    EXPECT_TRUE(json[0]["end"].is_null());
    EXPECT_EQ(json[0]["title"], "映画ABC1");

    ASSERT_EQ(store.Insert(0x0400, Event(2, 21 * 3600 + 15 * 60, 1800, "次")), 1);
    xml = GuideExport(store, {}, {}).Xmltv();
    // The stop time is the start of event 2, 21:15. The channel id is the service number in
    // decimal: 0x0400 is 1024.
    EXPECT_NE(xml.find("<programme start=\"20261222190000 +0900\" stop=\"20261222211500 +0900\" channel=\"1024.torvex\">\n"
                       "    <title lang=\"ja\">映画ABC1</title>"),
              std::string::npos)
        << xml;
    // The option set to true keeps full-width letters and digits in the title.
    json = nlohmann::json::parse(GuideExport(store, {}, {true}).Json());
    EXPECT_EQ(json[0]["end"], "2026-12-22T21:15:00+09:00");
    EXPECT_EQ(json[0]["title"], "映画ＡＢＣ１");
    // The end borrowed from the next event does not become a duration: that stays null, as the
    // broadcast left it open.
    EXPECT_TRUE(json[0]["durationSeconds"].is_null());
}

TEST(GuideExport, NoEventsAndNoNamesIsEmpty)
{
    CEventStore store;
    EXPECT_TRUE(GuideExport(store, {}, {}).Empty());
    // A service name alone is enough to make the guide non-empty, even without an event.
    EXPECT_FALSE(GuideExport(store, {{0x0400, "局"}}, {}).Empty());
    EXPECT_EQ(GuideExport(store, {}, {}).Json(), "[]\n");
}

}  // namespace
