#include "service/StreamQueue.h"
#include "service/StreamSession.h"
#include "TsFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

// A programme's stream on a clock the test moves: from 1000 ms to 2000 ms.
struct ProgrammeStream {
    std::atomic<int64_t> now{0};
    std::atomic<int> attached{0};
    std::atomic<int> detached{0};
    std::shared_ptr<StreamQueue> queue = std::make_shared<StreamQueue>(188 * 16);
    StreamSession session{queue, StreamOrder{"GR", "20", 1024, false, 1000, 2000}, [this] { return now.load(); },
                          [this](std::shared_ptr<StreamQueue>) {
                              ++attached;
                              return true;
                          },
                          [this] { ++detached; }};
};

}  // namespace

TEST(StreamSession, ProgrammeStreamTakesTheTunerAtTheStartAndEndsAtTheEnd)
{
    ProgrammeStream s;
    // Before the start nothing is taken: a reply can go out at once.
    ASSERT_TRUE(s.session.AttachNow());
    EXPECT_EQ(s.attached, 0);

    std::vector<uint8_t> out(188 * 4);
    std::atomic<size_t> got{0};
    std::thread reader([&] { got = s.session.Read(out.data(), out.size()); });
    s.queue->Push(Packet(0x0100, 0, {}).data(), 188);  // what the tuner would send
    s.now = 1000;
    reader.join();
    EXPECT_EQ(s.attached, 1);
    EXPECT_EQ(got, 188u);

    s.now = 2000;
    s.queue->Push(Packet(0x0100, 1, {}).data(), 188);
    EXPECT_EQ(s.session.Read(out.data(), out.size()), 0u);
    s.session.Release();
    s.session.Release();
    EXPECT_EQ(s.detached, 1);
}

TEST(StreamSession, StoppingServiceEndsAReaderWaitingForTheStart)
{
    ProgrammeStream s;
    std::vector<uint8_t> out(188);
    std::atomic<size_t> got{1};
    std::thread reader([&] { got = s.session.Read(out.data(), out.size()); });
    s.session.End();
    reader.join();
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.attached, 0);
    s.session.Release();
    EXPECT_EQ(s.detached, 0);  // it never took a tuner, so it gives none back
}
