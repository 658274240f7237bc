/*
 * Holds the help texts of the command line and prints them to a stream the caller picks. The
 * overview takes its command list from the registry behind CliCommands, while the detailed pages
 * come from the fixed table kPages; the live options and exit codes are shared texts.
 * PrintCommandHelp looks in the table first and falls back to the registry, so a newly registered
 * command has some help before a page is written for it. The texts are separate from the parsers,
 * so a changed option has to be changed here as well.
 */
#include "cli/CliHelp.h"

#include "cli/CliCommand.h"

#include <cstring>

namespace torvex {

namespace {

// The pointers refer to string literals, which last for the whole run, so nothing is copied or
// freed.
struct HelpPage {
    // Must equal the name the command registers with, such as epg or devices; otherwise
    // PrintCommandHelp misses the page and shows the one-line usage instead.
    const char* name;
    // The whole page with its own usage line in front. It ends in a newline, which
    // PrintCommandHelp relies on for the blank line before the next section.
    const char* options;
    bool live;  // takes the live options in place of an input file
};

// Printed in the overview and after each page marked live, so a change here shows in all of them.
// The text must end in a newline, because the blank line before the exit codes is made by adding
// just one more.
constexpr const char* kLiveOptions =
    "live options (in place of an input file):\n"
    "  --device NAME        fx2 (a real board), fx2:BOARD (one of several: index, port path or\n"
    "                       serial, as 'devices' lists them), sim (the simulated tuner),\n"
    "                       file:PATH (a replay) or http://HOST:PORT/api/channels/... (a stream\n"
    "                       of a tuner server)\n"
    "  --seconds N          stop after N seconds (default: until Ctrl-C, or the end of a replay)\n"
    "  --usb-id VVVV:PPPP   fx2: the board's USB ids, several separated by commas\n"
    "  --fw-init            fx2: send the board's start-up commands before streaming\n"
    "  --channel C          sim: the channel to select (20, 22 or 24)\n"
    "  --sim-speed X        sim: run the clock X times as fast (0: as fast as processed)\n"
    "  --sim-start TIME     sim: the broadcast clock's start, \"YYYY-MM-DD HH:MM:SS\" JST\n"
    "  --sim-move-after S   sim: the broadcaster moves its programme S seconds after the start\n"
    "  --rate MBPS          file: replay at MBPS Mbit/s (0, the default: unpaced)\n"
    "  --loop               file: start over at the end\n"
    "  --no-status          no status line on stderr while receiving\n";

// The numbers repeat kExitOk to kExitDevice of CliCommand.h, 0 to 5, as plain text; a code added
// or renumbered there has to be carried over by hand.
constexpr const char* kExitCodes =
    "exit status:\n"
    "  0 success, 1 usage error, 2 input error (unreadable or bad stream), 3 output error\n"
    "  (cannot create or write), 4 descrambler error, 5 device error (no tuner, no streaming)\n";

// The order of the entries has no effect, as FindPage compares names and these are distinct. A
// page does not list the live options itself but sets the flag: schedule sets it for its run
// subcommand, while devices and gen clear it. Limits quoted here are copies, for example the 1 to
// 1024 of --module-limit, which the datacast command checks against kModuleLimitMaxMiB.
constexpr HelpPage kPages[] = {
    {"scan",
     "usage: torvex-cli scan [--psi] [--epg] [--json] FILE|-\n"
     "       torvex-cli scan [--psi] [--epg] [--json] --device NAME [live options]\n"
     "Analyses a transport stream: packet size, counters, programmes and streams, service\n"
     "names, network, time and, with --epg, the programme events. - reads standard input.\n"
     "  --psi                decode PAT, PMT, NIT, SDT and TOT\n"
     "  --epg                also decode the programme events (implies --psi)\n"
     "  --json               one JSON object on stdout instead of the text summary\n",
     true},
    {"epg",
     "usage: torvex-cli epg FILE|- [--json | --xmltv] [--fullwidth]\n"
     "       torvex-cli epg --device NAME [live options] [--json | --xmltv] [--fullwidth]\n"
     "Lists the programme events of a stream: by default a readable guide by service and day.\n"
     "Exits with 2 when the input holds no programme information at all.\n"
     "  --json               as JSON (keys in docs/json.md)\n"
     "  --xmltv              as an XMLTV document\n"
     "  --fullwidth          keep letters and digits sent full-width as sent\n",
     true},
    {"record",
     "usage: torvex-cli record FILE|- -o OUT.ts|- [--service SID] [--b25 PATH]\n"
     "       torvex-cli record --device NAME [live options] -o OUT.ts|- [--service SID] [--b25 PATH]\n"
     "Records the stream, or one service with its PAT rewritten. - reads standard input;\n"
     "-o - writes the recording to standard output (every message then goes to stderr).\n"
     "  -o OUT               the recording (- for standard output)\n"
     "  --service SID        record only this service (decimal or 0x hex)\n"
     "  --b25 PATH           descramble through this descrambler library\n"
    "  --no-error-log       write no OUT.ts.err / OUT.ts.err.json beside the recording\n",
     true},
    {"udp",
     "usage: torvex-cli udp FILE|- --host H --port P [--size N] [--rate MBPS] [--service SID] [--ttl N]\n"
     "       torvex-cli udp --device NAME [live options] --host H --port P [--size N] [--service SID] [--ttl N]\n"
     "Sends the stream as UDP datagrams of exactly N bytes.\n"
     "  --host H             destination: a name, an IPv4 or IPv6 address, unicast or multicast\n"
     "  --port P             destination port\n"
     "  --size N             datagram size in bytes\n"
     "  --rate MBPS          pace a file at MBPS Mbit/s (default: the rate of its PCRs;\n"
     "                       16 Mbit/s for standard input)\n"
     "  --service SID        send only this service, its PAT rewritten\n"
     "  --ttl N              hop limit of the datagrams, 1 to 255 (multicast: default 1)\n",
     true},
    {"datacast",
     "usage: torvex-cli datacast FILE|- --out DIR [--service SID] [--module-limit MIB] [--json]\n"
     "       torvex-cli datacast --device NAME [live options] --out DIR [--service SID] [--module-limit MIB] [--json]\n"
     "Saves the data-broadcast resources of the carousel.\n"
     "  --out DIR            folder to save into (created when missing)\n"
     "  --service SID        only this service's carousel\n"
     "  --module-limit MIB   the most one carousel module may hold, 1 to 1024 (default 16);\n"
     "                       a larger module is skipped and counted\n"
     "  --json               list what was saved as JSON\n",
     true},
    {"schedule",
     "usage: torvex-cli schedule list|add|remove|run [--ini PATH] ...\n"
     "The recording schedule (schedule.ini, by default in the configuration folder).\n"
     "  --ini PATH           the schedule file to use\n"
     "  list                 the reservations\n"
     "  add --date \"YYYY-MM-DD HH:MM\" --duration 30m [--service SID] [--daily|--weekly] [--dir D] [--yes]\n"
     "                       reserve by date (past and impossible dates are refused)\n"
     "  add --event SID:EID [--dir D] [--yes]\n"
     "                       reserve a programme by its event\n"
    "  add ... [--start-margin S] [--end-margin S]\n"
    "                       record S seconds before the start and after the end\n"
     "  remove N             remove reservation N of the list\n"
     "  run --device NAME [live options] [--system-time] [--until-done] [--until TIME]\n"
     "      [--max-wait S] [--no-error-log]\n"
     "                       record what is due while receiving; --until-done ends when\n"
     "                       nothing is left to record (at once on an empty schedule),\n"
     "                       --until \"YYYY-MM-DD HH:MM[:SS]\" at that broadcast time;\n"
     "                       --max-wait: how long a reservation waits for a programme without\n"
     "                       an announced end (seconds, at most a week); --no-error-log: no\n"
     "                       NAME.ts.err beside each recording. Exits 2 when a recording\n"
     "                       ended as an error\n",
     true},
    {"devices",
     "usage: torvex-cli devices [--usb-id VVVV:PPPP]\n"
     "Lists the tuner boards plugged in, one a line: index, fx2:PATH (bus and port path), USB\n"
     "id and serial number (- when the board has none), for --device fx2:PATH or fx2:SERIAL.\n"
     "Exits with 5 when there is none.\n",
     false},
    {"gen",
     "usage: torvex-cli gen --seconds N -o FILE [--channel C] [--start YYYY-MM-DDTHH:MM:SS]\n"
     "Writes N seconds of the simulated broadcast (16 Mbit/s) to a file.\n"
     "  --seconds N          length of the broadcast\n"
     "  -o FILE              the file to write\n"
     "  --channel C          the channel (20, 22 or 24)\n"
     "  --start TIME         JST start time (default: now); impossible dates are refused\n",
     false},
};

// Compares the characters exactly, so epg is found but EPG or an empty name gives null. The result
// points into kPages and stays valid for the whole run; the caller must not free it.
const HelpPage* FindPage(const std::string& name)
{
    for (const HelpPage& page : kPages) {
        if (name == page.name)
            return &page;
    }
    return nullptr;
}

}  // namespace

void PrintOverview(std::FILE* to)
{
    std::fprintf(to,
                 "usage: torvex-cli COMMAND [OPTIONS]\n"
                 "       torvex-cli help COMMAND | COMMAND --help   every option of a command\n"
                 "       torvex-cli --version\n\ncommands:\n");
    // Commands appear in the order the registry holds them. Registrars in different source files
    // run in an order the language does not fix, so nothing should depend on it.
    for (const CliCommand& c : CliCommands())
        std::fprintf(to, "  %s\n", c.usage);
    std::fprintf(to, "\n%s\n%s", kLiveOptions, kExitCodes);
}

// Returns false only when neither the table nor the registry knows the name. Nothing has been
// printed by then, so the caller can still give its own message.
bool PrintCommandHelp(const std::string& name, std::FILE* to)
{
    const HelpPage* page = FindPage(name);
    if (!page) {
        // A command without a page of its own still shows its one-line usage.
        for (const CliCommand& c : CliCommands()) {
            if (name == c.name) {
                // A registered usage starts with the command's name, as in "devices [--usb-id
                // VVVV:PPPP]", so the program name is added here. The pages bring theirs along.
                std::fprintf(to, "usage: torvex-cli %s\n\n%s", c.usage, kExitCodes);
                return true;
            }
        }
        return false;
    }
    std::fprintf(to, "%s", page->options);
    if (page->live)
        std::fprintf(to, "\n%s", kLiveOptions);
    std::fprintf(to, "\n%s", kExitCodes);
    return true;
}

}  // namespace torvex
