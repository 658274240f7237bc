// torvex-cli record with a descrambler library.
#include "cli/StreamCliFixture.h"

using namespace torvex;

namespace {

TEST_F(StreamCliTest, RecordThroughABatchingDescramblerKeepsEveryPacket)
{
    // Scrambling bits set on every elementary-stream packet.
    Bytes in = TwoProgrammeStream(40);
    for (size_t at = 0; at < in.size(); at += 188) {
        const uint16_t pid = static_cast<uint16_t>((in[at + 1] & 0x1F) << 8 | in[at + 2]);
        if (pid == 0x0111 || pid == 0x0112 || pid == 0x0121)
            in[at + 3] |= 0x80;
    }
    WriteBytes(Path("in.ts"), in);
    // The command runs as its own process, out of reach of TestLibrary::Configure, so the
    // environment sets the decoder's behaviour. With batches of nine, a remainder of up to eight
    // packets comes out only when the decoder is flushed at the end.
    const CliResult r = RunWith("B25TEST_BATCH=9 B25TEST_DESCRAMBLE=1", "record " + Path("in.ts") +
                            " -o " + Path("out.ts") + " --b25 " + B25TEST_PASS);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes expected = in;
    // The decoder clears the top two bits of the fourth byte in every packet: 0x90 becomes 0x10.
    for (size_t at = 0; at < expected.size(); at += 188)
        expected[at + 3] &= 0x3F;
    EXPECT_TRUE(ReadText(Path("out.ts")) == std::string(expected.begin(), expected.end()));
    EXPECT_NE(r.out.find("scrambled packets 0"), std::string::npos) << r.out;
}

TEST_F(StreamCliTest, RecordRefusesADescramblerThatCannotWork)
{
    WriteBytes(Path("in.ts"), TwoProgrammeStream(3));
    struct Case {
        std::string library;
        std::string message;
    };
    // Each case gets one step further: opening the library, finding the factory, creating a
    // decoder, initialising it.
    const Case cases[] = {
        {std::string(B25TEST_PASS) + ".missing", "cannot load the descrambler"},
        {B25TEST_NOEXPORT, "does not export CreateB25Decoder"},
        {B25TEST_NULL, "returned no decoder"},
        {B25TEST_INITFAIL, "did not initialise"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run("record " + Path("in.ts") + " -o " + Path("out.ts") + " --b25 " + c.library);
        EXPECT_EQ(r.exitCode, 4) << c.library;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The cases share this path, so a file left by one would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(Path("out.ts"))) << c.library;
    }
}

}  // namespace
