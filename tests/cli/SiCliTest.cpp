// torvex-cli end to end: what the SI tables add to scan, and the epg listing.
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace torvex;

namespace {

namespace fs = std::filesystem;

// True when text has the shape of pattern, where '#' stands for any digit.
bool HasShape(const std::string& text, const std::string& pattern)
{
    // Different lengths fail at once, which keeps pattern[i] in range below and makes the match
    // cover the whole text, not a prefix.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The comparison goes byte by byte: a '#' takes one ASCII digit, and UTF-8 characters in
        // the pattern, as in "第###回", have to match in each of their bytes.
        const bool ok = pattern[i] == '#' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
        if (!ok)
            return false;
    }
    return true;
}

// Each test gets a freshly generated stream: SetUp has the program itself write one, and the tests
// then run scan and epg on it and check the exit code and standard output.
class SiCli : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the generation below would still run.
        if (IsSkipped())
            return;
        // Channel 22 of the simulated tuner: two services, a week of schedule.
        stream_ = (dir_ / "ch22.ts").string();
        // The fixed start and the twelve seconds are what the tests' dates and time ranges rest
        // on. A fatal failure here keeps the test body from running on a missing stream.
        ASSERT_EQ(Run("gen --seconds 12 --channel 22 --start 2026-12-22T21:00:00 -o " + stream_).first, 0);
    }
    // Exit code and standard output.
    std::pair<int, std::string> Run(const std::string& args) const
    {
        // The qualified name is needed because this Run hides the base one and would otherwise
        // call itself. Standard error is left out of the result.
        const CliResult r = ProgramTest::Run(args);
        return {r.exitCode, r.out};
    }
    // Exit code, with standard output written to file.
    int RunInto(const std::string& args, const std::string& file) const
    {
        const CliResult r = ProgramTest::Run(args);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before xmllint opens it.
        std::ofstream(file, std::ios::binary) << r.out;
        return r.exitCode;
    }

    std::string stream_;
};

TEST_F(SiCli, ScanJsonCarriesServicesNetworkTimeAndEvents)
{
    const auto [rc, out] = Run("scan --psi --epg --json " + stream_);
    ASSERT_EQ(rc, 0);
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["services"], nlohmann::json::parse(R"([{"serviceId":1040,"name":"さくらテレビ"},
                                                        {"serviceId":1041,"name":"さくら教育"}])"));
    EXPECT_EQ(j["network"], nlohmann::json::parse(R"({"networkId":32737,"name":"さくらテレビ"})"));
    // 2026-12-22 is MJD 61396; the last TOT of twelve seconds from 21:00:00.
    EXPECT_EQ(j["time"]["mjd"], 61396);
    // Seconds count from midnight: 21:00:00 is 75600, and a stream of twelve seconds can end no
    // later than 75612.
    EXPECT_GE(j["time"]["seconds"].get<int>(), 21 * 3600);
    EXPECT_LE(j["time"]["seconds"].get<int>(), 21 * 3600 + 12);
    EXPECT_GT(j["events"].get<int>(), 100);

    // Without PSI the same keys are there, empty.
    const auto [rc2, bare] = Run("scan --json " + stream_);
    ASSERT_EQ(rc2, 0);
    const auto k = nlohmann::json::parse(bare);
    EXPECT_EQ(k["services"], nlohmann::json::array());
    EXPECT_TRUE(k["network"].is_null());
    EXPECT_EQ(k["events"], 0);
    EXPECT_FALSE(k["time"].is_null());  // the TOT is read whatever the options
}

TEST_F(SiCli, ScanTextShowsServicesNetworkTimeAndEvents)
{
    const auto [rc, out] = Run("scan --psi --epg " + stream_);
    ASSERT_EQ(rc, 0);
    // The leading newline ties the first label to the start of a line. The time is matched only up
    // to the minute because its seconds depend on the last TOT read.
    EXPECT_NE(out.find("\nservice          1040 (0x0410) さくらテレビ\nservice          1041 (0x0411) さくら教育\n"
                       "network          32737 (0x7FE1) さくらテレビ\nbroadcast time   2026-12-22T21:00:"),
              std::string::npos)
        << out;
    const size_t events = out.find("\nevents           ");
    ASSERT_NE(events, std::string::npos) << out;
    // The search text is 18 characters long, a newline and a label column of 17, so the number
    // starts at events + 18; stoi stops at the first character that is no digit.
    EXPECT_GT(std::stoi(out.substr(events + 18)), 100);
    // The stream types are named in JSON beside their codes.
    const auto j = nlohmann::json::parse(Run("scan --psi --json " + stream_).second);
    EXPECT_EQ(j["programs"][0]["streams"][0]["typeName"], "MPEG-2 video");
    EXPECT_TRUE(HasShape(j["time"]["iso"].get<std::string>(), "2026-12-22T21:00:##+09:00")) << j["time"];
}

TEST_F(SiCli, EpgJsonListsEveryEventByServiceThenStart)
{
    const auto [rc, out] = Run("epg --json " + stream_);
    ASSERT_EQ(rc, 0);
    const auto list = nlohmann::json::parse(out);
    ASSERT_TRUE(list.is_array());
    ASSERT_GT(list.size(), 100u);
    bool open = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        // The keys are checked before any is read because operator[] on a const JSON object must
        // not be given a missing key.
        for (const char* key : {"serviceId", "eventId", "kind", "version", "start", "durationSeconds", "name", "text",
                                "video", "audio"})
            ASSERT_TRUE(e.contains(key)) << key;
        EXPECT_TRUE(HasShape(e["start"].get<std::string>(), "####-##-##T##:##:##+09:00")) << e["start"];
        open = open || e["durationSeconds"].is_null();
        if (i > 0) {
            const auto& before = list[i - 1];
            // The starts can be compared as strings: they have the same width and the same +09:00
            // offset, checked above, so text order is time order. The pair puts the service first,
            // and equal pairs are allowed.
            const auto a = std::make_pair(before["serviceId"].get<int>(), before["start"].get<std::string>());
            const auto b = std::make_pair(e["serviceId"].get<int>(), e["start"].get<std::string>());
            EXPECT_LE(a, b) << i;
        }
    }
    EXPECT_TRUE(open) << "the simulated late film has no end";
    EXPECT_EQ(list.front()["serviceId"], 1040);
    EXPECT_EQ(list.back()["serviceId"], 1041);
}

TEST_F(SiCli, EpgXmltvIsWellFormedWithChannelsAndProgrammes)
{
    const std::string xml = (dir_ / "guide.xml").string();
    ASSERT_EQ(RunInto("epg --xmltv " + stream_, xml), 0);
    ASSERT_EQ(std::system(("xmllint --noout " + xml).c_str()), 0);
    const auto [rc, out] = Run("epg --xmltv " + stream_);
    EXPECT_NE(out.find("<channel id=\"1040.torvex\">\n    <display-name lang=\"ja\">さくらテレビ</display-name>"),
              std::string::npos);
    EXPECT_NE(out.find("<channel id=\"1041.torvex\">"), std::string::npos);
    // Every programme opens with its JST start, and stop when its end is known.
    size_t programmes = 0;
    for (size_t at = out.find("<programme start=\""); at != std::string::npos;
         at = out.find("<programme start=\"", at + 1)) {
        ++programmes;
        // The opening up to the quote is 18 characters and the JST time 20 (14 digits, a space and
        // "+0900"), so what follows the time begins at offset 38. Eight characters from there tell
        // whether stop or channel comes next.
        EXPECT_TRUE(HasShape(out.substr(at + 18, 20), "############## +0900")) << out.substr(at, 80);
        const std::string rest = out.substr(at + 38, 8);
        EXPECT_TRUE(rest == "\" stop=\"" || rest == "\" channe") << rest;
    }
    EXPECT_GT(programmes, 100u);
}

// The text of the first element named tag after at, or "" when there is none
// before the programme ends.
std::string ElementAfter(const std::string& xml, size_t at, const std::string& tag)
{
    const size_t end = xml.find("</programme>", at);
    const size_t open = xml.find("<" + tag, at);
    // The element must open before the programme ends, otherwise a later programme's element would
    // be returned for one this programme lacks.
    if (open == std::string::npos || open > end)
        return "";
    const size_t from = xml.find('>', open) + 1;
    // tag may carry an attribute to pick one of several elements, as in episode-num
    // system="onscreen"; the closing tag has only the name up to the space.
    const std::string name = tag.substr(0, tag.find(' '));
    return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

TEST_F(SiCli, EpgXmltvIsValidAndCarriesWhatMediaCentresRead)
{
    const char* dtd = "/usr/share/xmltv/xmltv.dtd";
    ASSERT_TRUE(fs::exists(dtd)) << "scripts/setup installs xmltv-util";
    const std::string xml = (dir_ / "guide.xml").string();
    ASSERT_EQ(RunInto("epg --xmltv " + stream_, xml), 0);
    ASSERT_EQ(std::system(("xmllint --noout --dtdvalid " + std::string(dtd) + " " + xml).c_str()), 0);
    const std::string out = Run("epg --xmltv " + stream_).second;

    // Channels by name, three-digit number (remote-control key 11 of channel 22) and service id.
    EXPECT_NE(out.find("<channel id=\"1041.torvex\">\n    <display-name lang=\"ja\">さくら教育</display-name>\n"
                       "    <display-name>112</display-name>\n    <display-name>1041</display-name>\n  </channel>"),
              std::string::npos);

    // Every programme has its stop.
    size_t programmes = 0;
    for (size_t at = out.find("<programme "); at != std::string::npos; at = out.find("<programme ", at + 1)) {
        ++programmes;
        EXPECT_EQ(out.substr(at + 38, 8), "\" stop=\"") << out.substr(at, 80);
    }
    EXPECT_GT(programmes, 100u);

    // Title with its space and symbol, the long text, genres in both languages, video and audio.
    const size_t news = out.find("<title lang=\"ja\">夕方のニュース \U0001F211</title>");
    ASSERT_NE(news, std::string::npos);
    EXPECT_NE(ElementAfter(out, news, "desc").find("\n番組内容: 今日の出来事。"), std::string::npos);
    EXPECT_NE(ElementAfter(out, news, "desc").find("\n英語題名: Evening News"), std::string::npos);
    EXPECT_NE(out.find("<category lang=\"ja\">ニュース／報道</category>\n    <category lang=\"ja\">定時・総合</category>\n"
                       "    <category lang=\"en\">News / Current affairs</category>",
                       news),
              std::string::npos);
    EXPECT_EQ(ElementAfter(out, news, "quality"), "1080i");
    EXPECT_EQ(ElementAfter(out, news, "aspect"), "16:9");
    EXPECT_EQ(ElementAfter(out, news, "stereo"), "stereo");

    // An episode number in the title, letters sent full-width as ASCII.
    const size_t episode = out.find("第1");
    ASSERT_NE(episode, std::string::npos);
    // Going back to the opening of the programme that holds the match gives ElementAfter the right
    // bounds.
    const std::string onscreen = ElementAfter(out, out.rfind("<programme", episode), "episode-num system=\"onscreen\"");
    EXPECT_TRUE(HasShape(onscreen, "第###回")) << onscreen;

    // The late film with no announced end stops where the next day starts, flagged
    // as the last; the last day's film, with nothing after it, is left out.
    const std::string film = "<title lang=\"ja\">深夜映画　終了未定 \U0001F221</title>";
    const size_t first = out.find(film);
    ASSERT_NE(first, std::string::npos);
    const size_t head = out.rfind("<programme", first);
    // The 90 characters are the whole opening tag. The film starts at 23:15, and its stop is the
    // midnight that follows, 45 minutes later.
    EXPECT_EQ(out.substr(head, 90), "<programme start=\"20261222231500 +0900\" stop=\"20261223000000 +0900\" channel=\"1041.torvex\">");
    EXPECT_NE(out.find("<last-chance />", first), std::string::npos);
    size_t films = 0;
    for (size_t at = first; at != std::string::npos; at = out.find(film, at + 1))
        ++films;
    const auto list = nlohmann::json::parse(Run("epg --json " + stream_).second);
    size_t open = 0;
    for (const auto& e : list)
        open += e["end"].is_null() ? 1 : 0;
    EXPECT_EQ(open, 1u);
    // Events without a duration are counted as these films, and one of them is left out of the
    // guide, so seven in the JSON would mean six in the guide.
    EXPECT_EQ(films + 1, static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const auto& e) {
                  return e["durationSeconds"].is_null();
              })));
}

TEST_F(SiCli, EpgTextIsAReadableGuideAndFullWidthIsKeptOnRequest)
{
    const auto [rc, out] = Run("epg " + stream_);
    ASSERT_EQ(rc, 0);
    // rfind with position 0 can match only at the very start, so this tests a prefix without
    // searching the whole text.
    EXPECT_EQ(out.rfind("さくらテレビ (service 1040)\n  2026-12-22\n    00:00-00:30  ", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("\n    20:45-21:00  夕方のニュース \U0001F211  [ニュース／報道]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nさくら教育 (service 1041)\n"), std::string::npos);
    const std::string wide = Run("epg --fullwidth --json " + stream_).second;
    EXPECT_NE(wide.find("回"), std::string::npos);
    EXPECT_NE(wide.find("第９"), std::string::npos);  // as the simulated broadcaster sends them
    EXPECT_EQ(out.find("第９"), std::string::npos);
}

TEST_F(SiCli, EpgWithoutAnySiIsAnInputError)
{
    const fs::path noise = dir_ / "noise.ts";
    {
        // Fifty packets' worth of bytes with the sync byte 0x47 at each packet start and an
        // arithmetic pattern behind it, so the input is laid out as packets but holds no real
        // tables.
        std::string bytes(188 * 50, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i % 188 == 0 ? 0x47 : (i * 131) % 251);
        FILE* f = std::fopen(noise.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Each format must give exit code 2 both for packets without SI and for an input that ends at
    // once, not print an empty guide with success.
    for (const char* format : {"", "--json ", "--xmltv "}) {
        EXPECT_EQ(Run(std::string("epg ") + format + noise.string()).first, 2) << format;
        EXPECT_EQ(Run(std::string("epg ") + format + "/dev/null").first, 2) << format;
    }
}

TEST_F(SiCli, EpgRefusesBadArguments)
{
    // Exit code 1 stands for a wrong command line and 2 for an input that cannot be used, so the
    // missing file below differs from the three calls before it.
    EXPECT_EQ(Run("epg").first, 1);
    EXPECT_EQ(Run("epg --html " + stream_).first, 1);
    EXPECT_EQ(Run("epg " + stream_ + " " + stream_).first, 1);
    EXPECT_EQ(Run("epg " + (dir_ / "missing.ts").string()).first, 2);
}

}  // namespace
