// torvex-cli datacast on a stream built here from hand-laid sections: a
// module that claims 4 GiB and inflates past the module limit, and a
// resource whose broadcast name carries terminal control codes.
#include "CliRunner.h"
#include "CarouselFixtures.h"
#include "ScratchDirTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

using namespace torvex;

namespace {

constexpr uint16_t kProgram = 0x0400;
constexpr uint16_t kPmtPid = 0x1FC8;
constexpr uint16_t kDataPid = 0x0130;

struct DatacastCommandTest : ScratchDirTest {
    uint8_t patCc = 0, pmtCc = 0, dataCc = 0;
    // The stream in file order: tests must add the PAT and PMT before the data, and the
    // announcement before its blocks.
    std::vector<Bytes> packets;

    void Add(std::vector<Bytes> more) { packets.insert(packets.end(), more.begin(), more.end()); }
    void Data(uint8_t tableId, const Bytes& message) { Add(Packetize(kDataPid, CarouselSection(tableId, message), dataCc)); }
    // Download id 1, version 0 and the 4066-byte cut are fixed here, so the DII that announces the
    // module has to use the same values.
    void Blocks(uint16_t moduleId, const Bytes& content)
    {
        for (size_t at = 0, n = 0; at < content.size(); at += 4066, ++n)
            Data(0x3C, DdbMessage(1, moduleId, 0, static_cast<uint16_t>(n),
                                  Bytes(content.begin() + static_cast<long>(at),
                                        content.begin() + static_cast<long>(std::min(at + 4066, content.size())))));
    }
    std::string WriteStream()
    {
        const std::string path = Path("in.ts");
        // The stream object closes the file when the function returns, so the data is complete on
        // disk before the command line that uses the path is run.
        std::ofstream file(path, std::ios::binary);
        for (const Bytes& p : packets)
            file.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        return path;
    }
    // Exit status; stdout and stderr of the run in out and err.
    int Run(const std::string& args, std::string& out, std::string& err) const
    {
        const CliResult r = RunShell(TorvexCli() + " " + args, Path(""));
        out = r.out;
        err = r.err;
        return r.exitCode;
    }
    static std::string Text(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

}  // namespace

TEST_F(DatacastCommandTest, HostileModuleIsSkippedAndControlCodesInNamesAreEscaped)
{
    if (!std::getenv("TORVEX_BIN_DIR"))
        GTEST_SKIP() << "TORVEX_BIN_DIR not set (run through ctest)";
    Add(Packetize(0, DvbpsiPat(0x7FE0, 0, {{kProgram, kPmtPid}}), patCc));
    Add(Packetize(kPmtPid, DvbpsiPmt(kProgram, 0, 0x0111, {{0x02, 0x0111}, {0x0D, kDataPid, 0x40}}), pmtCc));

    // 40 << 20 is 41943040 zero bytes. Deflate shrinks them by about a thousand to one, so the
    // module is only some 40 KB on the wire.
    const Bytes bomb = Deflate(Bytes(size_t{40} << 20, 0));
    Bytes bombInfo = TypeDescriptor("image/X-arib-png");
    const Bytes compression = CompressionDescriptor(0, 0xFFFFFFFF);
    bombInfo.insert(bombInfo.end(), compression.begin(), compression.end());
    // A single part with the 4-byte body PNG!, whose location holds an ESC and a BEL. A hex escape
    // in C++ swallows every hex digit after it; the [ and the . that follow these two end them in
    // time.
    const std::string body = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                             "Content-Type: image/X-arib-png\r\nContent-Location: \x1b[2Jlogo\x07.png\r\n"
                             "Content-Length: 4\r\n\r\nPNG!\r\n--b--\r\n";
    const Bytes named(body.begin(), body.end());
    // The sizes announced are those of the bytes sent, so module 1 gives its compressed size here;
    // the inflated size is claimed only in its compression descriptor.
    Data(0x3B, DiiMessage(1, 4066,
                          {{1, static_cast<uint32_t>(bomb.size()), 0, bombInfo},
                           {2, static_cast<uint32_t>(named.size()), 0, TypeDescriptor("multipart/mixed")}}));
    Blocks(1, bomb);
    Blocks(2, named);

    std::string out, err;
    const int rc = Run("datacast " + WriteStream() + " --out " + Path("out"), out, err);
    // A skipped module is not an error: the command still succeeds and reports it in the summary.
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    // The doubled backslashes make the test look for the visible text \x1b and \x07, not for the
    // control bytes, which the two checks above rule out.
    EXPECT_NE(out.find("/40/0002/\\x1b[2Jlogo\\x07.png\t4\timage/X-arib-png\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 files, 4 bytes, 1 modules skipped as too large"), std::string::npos) << out;

    // JSON escapes the codes by its own rules.
    ASSERT_EQ(Run("datacast " + Path("in.ts") + " --out " + Path("json") + " --json", out, err), 0) << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_NE(out.find("\\u001b[2Jlogo\\u0007.png"), std::string::npos) << out;

    // A limit raised above what the module really holds keeps it whole.
    ASSERT_EQ(Run("datacast " + Path("in.ts") + " --out " + Path("raised") + " --module-limit 64", out, err), 0)
        << err;
    // Module 1 is not multipart, so it becomes a file named after the module id, while the part in
    // module 2 was listed inside a folder 0002.
    EXPECT_NE(out.find("/40/0001.png\t41943040\timage/X-arib-png\n"), std::string::npos) << out;
    // 41943040 bytes from module 1 plus 4 from the named part. The newline straight after "bytes"
    // also proves that no skipped count follows.
    EXPECT_NE(out.find("2 files, 41943044 bytes\n"), std::string::npos) << out;
}
