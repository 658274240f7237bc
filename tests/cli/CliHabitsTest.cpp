// How torvex-cli answers as a Linux command: help on stdout, versions, exit
// statuses by kind of failure, errors that name the file and the reason, and
// its place in a pipe.
#include "LoopbackReceiver.h"
#include "StreamCliFixture.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <map>
#include <regex>
#include <sstream>

using namespace torvex;

namespace {

struct Expect {
    std::string args;
    int exitCode;
    std::vector<std::string> inOut;  // each must appear on stdout
    std::vector<std::string> inErr;  // each must appear on stderr
    bool quietErr = false;           // stderr must stay empty
};

void Check(const CliResult& r, const Expect& e)
{
    EXPECT_EQ(r.exitCode, e.exitCode) << e.args << "\nstdout: " << r.out << "\nstderr: " << r.err;
    for (const std::string& text : e.inOut)
        EXPECT_NE(r.out.find(text), std::string::npos) << e.args << ": no '" << text << "' on stdout:\n" << r.out;
    for (const std::string& text : e.inErr)
        EXPECT_NE(r.err.find(text), std::string::npos) << e.args << ": no '" << text << "' on stderr:\n" << r.err;
    if (e.quietErr) {
        EXPECT_EQ(r.err, "") << e.args;
    }
}

TEST_F(StreamCliTest, HelpAndVersionAnswerOnStdout)
{
    const std::vector<std::string> live = {"--device", "--seconds", "--usb-id", "--fw-init", "--channel",
                                           "--sim-speed", "--sim-start", "--sim-move-after", "--rate", "--loop",
                                           "--no-status"};
    const Expect cases[] = {
        {"--help", 0, {"commands:", "record", "schedule", "exit status"}, {}, true},
        {"-h", 0, {"commands:"}, {}, true},
        {"help", 0, {"commands:"}, {}, true},
        {"help record", 0, {"-o OUT", "--service SID", "--b25 PATH", "standard output"}, {}, true},
        {"record --help", 0, {"-o OUT", "--b25 PATH"}, {}, true},
        {"scan -i x --help", 0, {"--psi", "--epg", "--json"}, {}, true},
        {"help schedule", 0, {"--until-done", "--daily", "--event SID:EID", "--ini PATH"}, {}, true},
        {"help gen", 0, {"--start", "--channel"}, {}, true},
        {"help udp", 0, {"--host", "--port", "--size", "IPv6"}, {}, true},
        {"help datacast", 0, {"--out DIR"}, {}, true},
        {"help nosuch", 1, {}, {"unknown command 'nosuch'"}},
        {"nosuch", 1, {}, {"unknown command 'nosuch'"}},
        {"", 1, {}, {"usage: torvex-cli COMMAND"}},
    };
    for (const Expect& e : cases)
        Check(Run(e.args), e);
    // Every live option is in the overview and on the page of a live command.
    for (const char* page : {"--help", "help scan", "help record", "help schedule"}) {
        const CliResult r = Run(page);
        for (const std::string& option : live)
            EXPECT_NE(r.out.find(option), std::string::npos) << page << " lacks " << option;
    }

    const CliResult version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("torvex-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// The overview's one-line usage and the page of each command are two texts:
// an option added to one was left out of the other before. Every option the
// overview names for a command must be explained on that command's page.
TEST_F(StreamCliTest, EachHelpPageExplainsEveryOptionTheOverviewGivesItsCommand)
{
    const CliResult overview = Run("--help");
    ASSERT_EQ(overview.exitCode, 0);
    std::map<std::string, std::set<std::string>> options;
    std::string command;
    const size_t from = overview.out.find("commands:\n");
    ASSERT_NE(from, std::string::npos) << overview.out;
    std::istringstream lines(overview.out.substr(from, overview.out.find("\nlive options") - from));
    const std::regex commandLine("^  ([a-z]+) "), option("--[a-z0-9-]+");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, commandLine))
            command = m[1];
        else if (line.rfind("      ", 0) != 0)
            continue;  // not a usage line, nor its continuation
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
            options[command].insert(it->str());
    }
    // Every command of torvex-cli; the soak is a tool of its own.
    ASSERT_GE(options.size(), 7u) << overview.out;
    for (const auto& [name, named] : options) {
        const CliResult page = Run("help " + name);
        for (const std::string& o : named)  // the whole option, not a longer one that begins with it
            EXPECT_TRUE(std::regex_search(page.out, std::regex(o + "([^a-z0-9-]|$)"))) << "help " << name << " lacks " << o;
    }
}

// The manual page and the shell completion are written by hand beside the
// help pages, and fell behind them: each option a command's page explains is
// in the manual and completed for that command.
TEST_F(StreamCliTest, ManualAndCompletionKnowEveryOptionOfTheHelpPages)
{
    const std::filesystem::path source = std::filesystem::path(TORVEX_TEST_DATA).parent_path().parent_path();
    const std::string manual = ReadText(source / "docs/man/torvex-cli.1.scd");
    const std::string completion = ReadText(source / "res/completion/torvex-cli");
    ASSERT_FALSE(manual.empty());
    std::smatch live;
    ASSERT_TRUE(std::regex_search(completion, live, std::regex("local live=\"([^\"]*)\""))) << completion;
    const std::regex option("--[a-z0-9-]+");
    for (const char* command : {"scan", "epg", "record", "udp", "datacast", "schedule", "gen"}) {
        std::smatch opts;
        ASSERT_TRUE(std::regex_search(completion, opts, std::regex(std::string("\\b") + command + "\\) opts=\"([^\"]*)\"")))
            << command;
        std::string offered = opts[1].str();
        if (const size_t at = offered.find("$live"); at != std::string::npos)
            offered.replace(at, 5, live[1].str());
        const std::set<std::string> completed(std::sregex_token_iterator(offered.begin(), offered.end(), option),
                                              std::sregex_token_iterator());
        const std::string page = Run(std::string("help ") + command).out;
        for (std::sregex_iterator it(page.begin(), page.end(), option), end; it != end; ++it) {
            EXPECT_TRUE(completed.count(it->str())) << command << ": " << it->str() << " is not completed";
            EXPECT_NE(manual.find("*" + it->str() + "*"), std::string::npos) << it->str() << " is not in the manual";
        }
    }
}

TEST_F(StreamCliTest, FailuresExitByKindAndNameTheFileAndTheReason)
{
    WriteBytes(Path("in.ts"), TwoProgrammeStream(5));
    const std::string in = Path("in.ts");
    const std::string unwritable = "/nonexistent/dir/x.ts";
    std::ofstream(Path("empty.ini")) << "";
    // Text, not a stream: no 0x47 sync byte anywhere, so no packet to find.
    const std::string text = Path("notes.txt");
    {
        std::ofstream notes(text);
        for (int i = 0; i < 200; ++i)
            notes << "this is not a transport stream, only a file with a .ts name\n";
    }
    std::ofstream(Path("zero.ts")) << "";
    const Expect cases[] = {
        // usage
        {"record " + in + " -o x.ts --bogus", 1, {}, {"unknown option '--bogus'"}},
        {"gen --seconds 1 --start 2024-02-31T10:00:00 -o " + Path("g.ts"), 1, {}, {"2024-02-31T10:00:00"}},
        {"gen --seconds 1 --start 2023-02-29T10:00:00 -o " + Path("g.ts"), 1, {}, {"2023-02-29"}},
        {"schedule add --ini " + Path("empty.ini") + " --date '2020-01-01 10:00' --duration 30m", 1, {},
         {"in the past"}},
        {"schedule add --ini " + Path("empty.ini") + " --date '2030-04-31 10:00' --duration 30m", 1, {},
         {"a day the month has"}},
        // the broadcast's day number ends on 2038-04-22: a later real date is not called impossible
        {"schedule add --ini " + Path("empty.ini") + " --date '2045-01-01 10:00' --duration 30m", 1, {},
         {"'2045-01-01 10:00' is past 2038-04-22"}},
        // input
        {"record " + Path("missing.ts") + " -o " + Path("o.ts"), 2, {}, {Path("missing.ts"), "No such file or directory"}},
        {"scan " + Path("missing.ts"), 2, {}, {Path("missing.ts"), "No such file or directory"}},
        {"scan --device file:" + Path("missing.ts"), 2, {}, {Path("missing.ts"), "No such file or directory"}},
        {"scan " + text, 2, {"packets          0"}, {text, "no transport stream"}},
        {"scan --json " + Path("zero.ts"), 2, {"\"packets\":0"}, {Path("zero.ts"), "no transport stream"}},
        {"record " + text + " -o " + Path("from-text.ts"), 2, {}, {text, "no transport stream"}},
        {"udp " + text + " --host 127.0.0.1 --port 9", 2, {}, {text, "no transport stream"}},
        // output
        {"record " + in + " -o " + unwritable, 3, {}, {unwritable, "No such file or directory"}},
        {"gen --seconds 1 -o " + unwritable, 3, {}, {unwritable, "No such file or directory"}},
        {"record " + in + " -o /dev/full", 3, {}, {"/dev/full", "No space left on device"}},
        {"schedule add --ini " + unwritable + ".ini --date '2030-01-01 10:00' --duration 30m", 3, {},
         {unwritable + ".ini", "No such file or directory"}},
        // descrambler
        {"record " + in + " -o " + Path("d.ts") + " --b25 " + Path("none.so"), 4, {}, {"descrambler"}},
        // device
        {"record --device fx2 --usb-id ffff:fffe --seconds 1 -o " + Path("f.ts"), 5, {}, {"no tuner found"}},
    };
    for (const Expect& e : cases)
        Check(Run(e.args), e);
    EXPECT_FALSE(std::filesystem::exists(Path("from-text.ts"))) << "an empty recording of nothing is left behind";
    // A date that the calendar has is taken.
    EXPECT_EQ(Run("gen --seconds 1 --start 2024-02-29T10:00:00 -o " + Path("leap.ts")).exitCode, 0);
}

TEST_F(StreamCliTest, UntilDoneOnAnEmptyScheduleEndsAtOnce)
{
    std::ofstream(Path("empty.ini")) << "";
    // Without the check it would receive until --seconds: the bound is far
    // above what an immediate end takes, and the result says which happened.
    const CliResult r = Run("schedule run --ini " + Path("empty.ini") +
                            " --device sim --sim-speed 0 --no-status --until-done --seconds 600");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("empty"), std::string::npos) << r.err;
}

TEST_F(StreamCliTest, RecordSitsInAPipeBetweenTwoCommands)
{
    WriteBytes(Path("in.ts"), TwoProgrammeStream(50));
    const std::string cli = cli_.string();
    const std::string command = "cat " + Path("in.ts") + " | " + cli + " record - --service 0x0401 -o - 2>" +
                                Path("record.err") + " | " + cli + " scan --psi --json - >" + Path("scan.json") +
                                " 2>" + Path("scan.err");
    ASSERT_EQ(std::system(("bash -o pipefail -c '" + command + "'").c_str()), 0)
        << ReadText(Path("record.err")) << ReadText(Path("scan.err"));
    const nlohmann::json scan = nlohmann::json::parse(ReadText(Path("scan.json")));
    ASSERT_EQ(scan["programs"].size(), 1u) << scan.dump();
    EXPECT_EQ(scan["programs"][0]["programNumber"], 0x0401) << scan.dump();
    EXPECT_EQ(scan["syncErrors"], 0) << "no status text mixed into the stream";
    // The summary went to stderr, not into the stream.
    EXPECT_NE(ReadText(Path("record.err")).find("packets"), std::string::npos);
}

TEST_F(StreamCliTest, UdpSendsOneServiceFromStandardInputToAnIpv6Destination)
{
    LoopbackReceiver sink(AF_INET6);
    ASSERT_TRUE(sink.Bound()) << "no IPv6 loopback";
    WriteBytes(Path("in.ts"), TwoProgrammeStream(50));
    const CliResult r = Run("udp - --service 0x0401 --host ::1 --port " + std::to_string(sink.Port()) +
                            " --size 188 --ttl 4 --rate 100 < " + Path("in.ts"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("[::1]:" + std::to_string(sink.Port())), std::string::npos) << r.out;
    Bytes got;
    std::string datagram;
    int hops = 0;
    while (sink.Receive(datagram, hops, 100)) {
        EXPECT_EQ(hops, 4);
        got.insert(got.end(), datagram.begin(), datagram.end());
    }
    ASSERT_FALSE(got.empty());
    // The other programme's PMT and video stay behind.
    EXPECT_EQ(PidsOf(got), (std::set<uint16_t>{0x0000, 0x0011, 0x0121, 0x0112, 0x1FC9}));

    const Expect refused[] = {
        {"udp - --host ::1 --port 9 --ttl 0", 1, {}, {"bad TTL"}},
        {"udp - --host ::1 --port 9 --ttl 256", 1, {}, {"bad TTL"}},
        {"udp - --host ::1 --port 9 --service x", 1, {}, {"bad service id"}},
    };
    for (const Expect& e : refused)
        Check(Run(e.args + " < " + Path("in.ts")), e);
}

}  // namespace
