// The recorder on a disk that fails: whatever reached the file before the
// failure stays there, in order, and the recording itself goes on.
#include "output/CRecFile.h"
#include "FillingDisk.h"
#include "ScratchDirTest.h"

#include <cerrno>
#include <iterator>
#include <vector>

using namespace torvex;

namespace {

constexpr uint32_t kMiB = 0x100000;

// Packets whose bytes never repeat within the stream's first megabytes, so
// that a lost or shifted piece cannot read back as the right bytes.
std::vector<uint8_t> Stream(size_t packets)
{
    std::vector<uint8_t> s(packets * 188);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    for (size_t p = 0; p < packets; ++p)
        s[p * 188] = 0x47;
    return s;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using RecorderFaultTest = ScratchDirTest;

TEST_F(RecorderFaultTest, DiskThatFillsKeepsEverythingWrittenBeforeAndTheRecordingGoesOn)
{
    struct Case {
        const char* what;
        uint32_t blockSize;
        uint64_t capacity;
    };
    const Case cases[] = {
        {"full from the start", kMiB, 0},
        {"full in the middle of the first block", kMiB, kMiB / 2 + 17},
        {"full after exactly one block", kMiB, kMiB},
        {"full in the middle of the second block", kMiB, kMiB + 1000},
        {"full in the middle of a straight write", 0, 300 * 188 + 5},
    };
    const std::vector<uint8_t> stream = Stream(20000);  // 3.6 MiB
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillingDisk disk;
        disk.capacity = c.capacity;
        const std::string path = Path("rec.ts");
        {
            CRecFile rec(c.blockSize);
            rec.SetFileWriter(disk.Writer());
            ASSERT_EQ(rec.Open(path), 1);
            int failedCalls = 0;
            for (size_t off = 0; off < stream.size(); off += 188)
                failedCalls += rec.Write(stream.data() + off, 188) == 0;
            // Each refused write reports its failure and the queue never
            // jams: with blocks, only the calls that wrote a block failed.
            EXPECT_GT(failedCalls, 0);
            if (c.blockSize != 0) {
                EXPECT_LE(failedCalls, static_cast<int>(stream.size() / c.blockSize));
            }
            EXPECT_EQ(rec.GetWrittenSize(), c.capacity);
            rec.Close();
            EXPECT_FALSE(rec.IsOpen());
        }
        const std::vector<uint8_t> file = ReadBytes(path);
        ASSERT_EQ(file.size(), c.capacity);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), stream.begin()));
    }
}

TEST_F(RecorderFaultTest, FailedBlockIsLostAndTheNextOneStillReachesTheFile)
{
    // One write fails (a bad sector, say), then the disk works again: the
    // file holds the blocks before and after, the failed one is counted as
    // not written.
    int calls = 0;
    CRecFile rec(kMiB);
    rec.SetFileWriter([&](std::FILE* f, const uint8_t* d, size_t n) -> size_t {
        if (++calls == 2) {
            errno = EIO;
            return 0;
        }
        return std::fwrite(d, 1, n, f);
    });
    const std::string path = Path("rec.ts");
    ASSERT_EQ(rec.Open(path), 1);
    const std::vector<uint8_t> stream = Stream(4 * kMiB / 188 + 1);
    int failed = 0;
    for (size_t off = 0; off < stream.size(); off += 188)
        failed += rec.Write(stream.data() + off, 188) == 0;
    rec.Close();
    EXPECT_EQ(failed, 1);

    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), stream.size() - kMiB);
    EXPECT_EQ(rec.GetWrittenSize(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + kMiB, stream.begin()));
    EXPECT_TRUE(std::equal(file.begin() + kMiB, file.end(), stream.begin() + 2 * kMiB));
}

TEST_F(RecorderFaultTest, InterruptedWritesAreFinishedWithoutLosingBytes)
{
    // A signal cuts every write short: the rest of the block is written on.
    CRecFile rec(64 * 1024);
    rec.SetFileWriter([](std::FILE* f, const uint8_t* d, size_t n) -> size_t {
        const size_t done = std::fwrite(d, 1, std::min<size_t>(n, 1000), f);
        if (done < n)
            errno = EINTR;
        return done;
    });
    const std::string path = Path("rec.ts");
    ASSERT_EQ(rec.Open(path), 1);
    const std::vector<uint8_t> stream = Stream(3000);
    for (size_t off = 0; off < stream.size(); off += 188)
        ASSERT_EQ(rec.Write(stream.data() + off, 188), 1);
    rec.Close();
    EXPECT_EQ(ReadBytes(path), stream);
}

}  // namespace
