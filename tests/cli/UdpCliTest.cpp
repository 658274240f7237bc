/*
 * Sends small streams with the udp command to a receiver on the loopback address and checks both
 * the datagrams that arrive and the summary the program prints. The receiver drains its socket on
 * its own thread, which has to be started before the blocking Run call and joined before the
 * datagrams are read. The tests cover datagram size, the three sources of the rate (the option,
 * the PCRs and a default), and arguments and inputs that are refused.
 */
#include "LoopbackReceiver.h"
#include "StreamCliFixture.h"

#include <thread>

using namespace torvex;

namespace {

// Collects datagrams on 127.0.0.1, while the program sends them, until none
// has come for a while.
class Receiver {
public:
    Receiver() : thread_([this] { datagrams_ = socket_.Drain(3000, 3000); }) {}
    ~Receiver()
    {
        // A failed assertion can leave a test before Wait; destroying a std::thread that is still
        // joinable would end the whole test program.
        if (thread_.joinable())
            thread_.join();
    }
    uint16_t Port() const { return socket_.Port(); }
    const std::vector<Bytes>& Wait()
    {
        // Joining makes datagrams_ complete and readable without a lock. It may be done once only,
        // and the reference lasts as long as the Receiver.
        thread_.join();
        return datagrams_;
    }

private:
    LoopbackReceiver socket_;
    std::vector<Bytes> datagrams_;
    // Declared last so that the socket and the vector exist before the thread starts to use them.
    std::thread thread_;
};

TEST_F(StreamCliTest, UdpSendsTheStreamInExactDatagrams)
{
    const Bytes in = TwoProgrammeStream(40);
    WriteBytes(Path("in.ts"), in);
    Receiver rx;
    const CliResult r =
        Run("udp " + Path("in.ts") + " --host 127.0.0.1 --port " + std::to_string(rx.Port()) + " --size 1316 --rate 50");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes received;
    for (const Bytes& d : rx.Wait()) {
        EXPECT_EQ(d.size(), 1316u);
        received.insert(received.end(), d.begin(), d.end());
    }
    // Whole datagrams only: the tail that does not fill one stays behind.
    const size_t whole = (in.size() - 1) / 1316 * 1316;
    // The 40 rounds make 281 packets, 52828 bytes: 40 datagrams of seven packets, 52640 bytes,
    // arrive and one packet stays behind.
    ASSERT_EQ(received.size(), whole);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), in.begin()));
    EXPECT_NE(r.out.find("127.0.0.1:" + std::to_string(rx.Port())), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("50.00 Mbit/s), 0 datagrams dropped"), std::string::npos) << r.out;
}

TEST_F(StreamCliTest, UdpTakesItsRateFromThePcrs)
{
    // One PCR per round, rounds 1 ms apart: the rate is one round's bits per
    // millisecond.
    const Bytes in = TwoProgrammeStream(30, 27000);
    const size_t roundBytes = TwoProgrammeStream(3).size() - TwoProgrammeStream(2).size();
    WriteBytes(Path("in.ts"), in);
    Receiver rx;
    const CliResult r = Run("udp " + Path("in.ts") + " --host 127.0.0.1 --port " + std::to_string(rx.Port()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    rx.Wait();
    char expected[32];
    // Taking two rounds from three leaves one round of seven packets, 1316 bytes: 10528 bits in 1
    // ms print as 10.53 Mbit/s.
    std::snprintf(expected, sizeof expected, "%.2f Mbit/s", roundBytes * 8 / 1e-3 / 1e6);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out << " expected " << expected;
}

TEST_F(StreamCliTest, UdpWithoutPcrsSendsAt16Mbits)
{
    std::vector<Bytes> packets;
    for (int i = 0; i < 100; ++i)
        packets.push_back(Packet(0x0111, static_cast<uint8_t>(i), {0x00, 0x00, 0x01, 0xE0}, true));
    WriteBytes(Path("in.ts"), Concat(packets));
    Receiver rx;
    const CliResult r =
        Run("udp " + Path("in.ts") + " --host 127.0.0.1 --port " + std::to_string(rx.Port()) + " --size 0");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Bytes>& got = rx.Wait();
    EXPECT_EQ(got.size(), 100u);  // size 0: one datagram per packet
    EXPECT_NE(r.out.find("16.00 Mbit/s"), std::string::npos) << r.out;
}

TEST_F(StreamCliTest, UdpRefusesWhatCannotBeSent)
{
    WriteBytes(Path("in.ts"), TwoProgrammeStream(2));
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    const std::string in = Path("in.ts");
    // 65508 is one more than the 65507 bytes a UDP datagram can carry over IPv4.
    const Case cases[] = {
        {"udp " + in + " --host 127.0.0.1 --port 5000 --size 65508", 1, "bad datagram size"},
        {"udp " + in + " --host '' --port 5000", 1, "--host and --port"},
        {"udp " + in + " --host 127.0.0.1 --port 0", 1, "bad port"},
        {"udp " + in + " --host 127.0.0.1 --port 5000 --rate 0", 1, "bad rate"},
        {"udp " + Path("missing.ts") + " --host 127.0.0.1 --port 5000", 2, "cannot open"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

}  // namespace
