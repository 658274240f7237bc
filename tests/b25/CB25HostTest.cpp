#include "ts/CB25Host.h"
#include "TestLibrary.h"
#include "TsFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <unistd.h>

using namespace torvex;

namespace {

using Calls = std::vector<std::string>;

TEST(CB25HostTest, CallsTheFiveOperationsInTheirSlots)
{
    // Opened before Load, so that the observer is already set when the factory reports "create".
    TestLibrary lib(B25TEST_PASS);
    ASSERT_TRUE(lib.Ok());
    CB25Host host;
    ASSERT_EQ(host.Load(B25TEST_PASS), 1);
    EXPECT_TRUE(host.IsLoaded());
    EXPECT_EQ(host.Initialize(), 1);  // the library answers 1 only for round 4

    const Bytes packet = Packet(0x0111, 0, {}, false, 2);  // scrambled with the even key
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    // With a batch of 1 and descrambling off, the decoder returns each packet at once and
    // unchanged, scrambling bits included.
    ASSERT_EQ(host.Decode(packet.data(), 188, &out, &outLength), 1);
    ASSERT_EQ(outLength, 188u);
    EXPECT_EQ(0, std::memcmp(out, packet.data(), 188));
    EXPECT_EQ(host.Flush(&out, &outLength), 1);
    EXPECT_EQ(outLength, 0u);
    EXPECT_EQ(host.Reset(), 1);
    host.Unload();
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_EQ(lib.Calls(true), (Calls{"create", "initialize 4", "decode", "flush", "reset", "release"}));

    host.Unload();  // nothing left to release
    EXPECT_EQ(lib.Count("release"), 1u);
}

// No TestLibrary here: its own handle would keep the library mapped and hide one that the host
// failed to close.
TEST(CB25HostTest, UnloadAndDestructionLeaveNothingMapped)
{
    {
        CB25Host host;
        ASSERT_EQ(host.Load(B25TEST_PASS), 1);
        EXPECT_TRUE(TestLibrary::IsMapped(B25TEST_PASS));
        host.Unload();
        EXPECT_FALSE(TestLibrary::IsMapped(B25TEST_PASS));
        ASSERT_EQ(host.Load(B25TEST_PASS), 1);
    }
    EXPECT_FALSE(TestLibrary::IsMapped(B25TEST_PASS));
}

TEST(CB25HostTest, LoadingAgainReleasesTheFirstDecoder)
{
    TestLibrary lib(B25TEST_PASS);
    CB25Host host;
    ASSERT_EQ(host.Load(B25TEST_PASS), 1);
    ASSERT_EQ(host.Load(B25TEST_PASS), 1);
    // The old decoder goes before the factory is called again, so two never exist at once.
    EXPECT_EQ(lib.Calls(), (Calls{"create", "release", "create"}));
}

TEST(CB25HostTest, FailedLoadsLeaveAnEmptyHost)
{
    // Run from the libraries' folder, so that a bare name would be found if
    // the host searched the working directory.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(B25TEST_PASS).parent_path());
    const std::string bareName = std::filesystem::path(B25TEST_PASS).filename().string();
    struct Case {
        std::string what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", std::string(B25TEST_PASS) + ".missing"},
        {"bare name", bareName},
        {"relative path", "./" + bareName},
        {"empty path", ""},
        {"no factory export", B25TEST_NOEXPORT},
        {"factory returns null", B25TEST_NULL},
    };
    for (const Case& c : cases) {
        CB25Host host;
        EXPECT_EQ(host.Load(c.path), 0) << c.what;
        EXPECT_FALSE(host.IsLoaded()) << c.what;
        EXPECT_FALSE(host.GetLoadError().empty()) << c.what;
        const Bytes packet = Packet(0x0000, 0, {});
        uint8_t* out = nullptr;
        uint32_t outLength = 0;
        EXPECT_EQ(host.Initialize(), 0) << c.what;
        EXPECT_EQ(host.Decode(packet.data(), 188, &out, &outLength), 0) << c.what;
        EXPECT_EQ(host.Flush(&out, &outLength), 0) << c.what;
        EXPECT_EQ(host.Reset(), 0) << c.what;
        // Without a decoder the calls answer 0 and leave the caller's output pointer as it was.
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // The working directory belongs to the whole process; the loop uses only EXPECT, so a failed
    // check still reaches this line.
    std::filesystem::current_path(previous);
    // Libraries that gave no decoder are not kept in memory.
    EXPECT_FALSE(TestLibrary::IsMapped(B25TEST_NOEXPORT));
    EXPECT_FALSE(TestLibrary::IsMapped(B25TEST_NULL));
    EXPECT_FALSE(TestLibrary::IsMapped(B25TEST_PASS));
}

TEST(CB25HostTest, FactoryReturningNullIsCalledOnce)
{
    TestLibrary lib(B25TEST_NULL);
    CB25Host host;
    EXPECT_EQ(host.Load(B25TEST_NULL), 0);
    EXPECT_EQ(host.Initialize(), 0);
    // The factory reports "create" before it returns null; a second entry would mean that
    // Initialize had tried it again.
    EXPECT_EQ(lib.Calls(), (Calls{"create"}));
}

TEST(CB25HostTest, DecoderThatCannotInitialiseIsLoadedButNotReady)
{
    TestLibrary lib(B25TEST_INITFAIL);
    CB25Host host;
    ASSERT_EQ(host.Load(B25TEST_INITFAIL), 1);
    EXPECT_EQ(host.Initialize(), 0);
    host.Unload();
    // A failed Initialize leaves the decoder with the host, so Unload still has to release it.
    EXPECT_EQ(lib.Calls(), (Calls{"create", "initialize 4", "release"}));
}

TEST(CB25HostTest, DefaultPathIsBesideTheExecutable)
{
    // The build puts a copy of the pass-through library beside this test.
    const std::string path = DefaultB25Path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).filename(), "B25Decoder.so");
    CB25Host host;
    EXPECT_EQ(host.Load(path), 1) << host.GetLoadError();
}

}  // namespace
