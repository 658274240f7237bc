/*
 * Checks how CRecFile queues bytes and writes them to disk in blocks of the size given to its
 * constructor. A block leaves only once more than a block is queued, and the rest waits for Close,
 * for the next Open or for destruction. The cases feed patterned bytes, read the file back and
 * compare, and watch the running count of written bytes. Others cover refused and failing writes
 * and the replaceable query behind GetFreeSpace.
 */
#include "output/CRecFile.h"
#include "ScratchDirTest.h"

#include <fstream>
#include <iterator>
#include <vector>

using namespace torvex;

namespace {

constexpr uint32_t kBlock = 0x100000;

// Bytes whose value depends on their offset, so that order and gaps show.
std::vector<uint8_t> Pattern(size_t n, size_t start = 0)
{
    // The factor 7 alone would repeat every 256 bytes. The added offset / 251 breaks that: byte 0
    // is 0 but byte 256 is 1, so a lost run of 256 bytes still shows.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((start + i) * 7 + (start + i) / 251);
    return v;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Feeds bytes in 188-byte pieces, as the engine's tap does.
void WritePackets(CRecFile& rec, const std::vector<uint8_t>& bytes)
{
    for (size_t off = 0; off < bytes.size(); off += 188) {
        // The last piece is shorter when the length is no multiple of 188.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(188, bytes.size() - off));
        rec.Write(bytes.data() + off, n);
    }
}

class CRecFileTest : public ScratchDirTest {};

TEST_F(CRecFileTest, ExactlyOneBlockQueuedWritesNothingAndTheNextByteWritesOneBlock)
{
    CRecFile rec(kBlock);
    const std::string path = Path("a.ts");
    ASSERT_EQ(rec.Open(path), 1);
    const std::vector<uint8_t> data = Pattern(kBlock + 1);
    // Starts at a wrong value to show that Write sets it to 0 when nothing goes to disk.
    uint32_t written = 99;
    ASSERT_EQ(rec.Write(data.data(), kBlock, &written), 1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(SizeOf(path), 0u);
    EXPECT_EQ(rec.GetWrittenSize(), 0u);

    // With 1048577 bytes queued, one block of 1048576 goes out and a single byte stays behind.
    ASSERT_EQ(rec.Write(data.data() + kBlock, 1, &written), 1);
    EXPECT_EQ(written, kBlock);
    EXPECT_EQ(SizeOf(path), kBlock);
    EXPECT_EQ(rec.GetWrittenSize(), kBlock);

    rec.Close();
    EXPECT_EQ(FileBytes(path), data);  // the one byte left queued arrives at Close
    EXPECT_EQ(rec.GetWrittenSize(), kBlock + 1u);
}

TEST_F(CRecFileTest, CloseAndDestructionWriteEverythingQueuedInOrder)
{
    // 307200 bytes are less than one block, so no call to Write puts any on disk and the whole
    // file comes from the final flush.
    const std::vector<uint8_t> data = Pattern(300 * 1024);
    const std::string closed = Path("closed.ts");
    const std::string destroyed = Path("destroyed.ts");
    {
        CRecFile rec(kBlock);
        ASSERT_EQ(rec.Open(closed), 1);
        WritePackets(rec, data);
        rec.Close();
        EXPECT_FALSE(rec.IsOpen());
        EXPECT_EQ(rec.GetPath(), "");
        rec.Close();  // closing twice is harmless
    }
    {
        CRecFile rec(kBlock);
        ASSERT_EQ(rec.Open(destroyed), 1);
        WritePackets(rec, data);
    }
    EXPECT_EQ(FileBytes(closed), data);
    EXPECT_EQ(FileBytes(destroyed), data);
}

TEST_F(CRecFileTest, LongRecordingReachesTheFileWholeAndInOrder)
{
    // Several blocks in packet-sized pieces, then a second file on the same
    // object: bytes written keeps counting across Open.
    const std::vector<uint8_t> data = Pattern(3 * kBlock + 12345);
    CRecFile rec(kBlock);
    ASSERT_EQ(rec.Open(Path("long.ts")), 1);
    WritePackets(rec, data);
    // The 12345 bytes beyond the third block are still queued at this point; the next Open has to
    // flush them into the first file, not the second.
    EXPECT_EQ(SizeOf(Path("long.ts")), 3u * kBlock);
    ASSERT_EQ(rec.Open(Path("second.ts")), 1);  // closes the first file
    EXPECT_EQ(FileBytes(Path("long.ts")), data);
    rec.Write(data.data(), 10);
    rec.Close();
    // The count covers both files: all of the first and the 10 bytes of the second.
    EXPECT_EQ(rec.GetWrittenSize(), data.size() + 10);
}

TEST_F(CRecFileTest, BlockSizeZeroWritesEveryCallStraightThrough)
{
    CRecFile rec(0);
    const std::string path = Path("direct.ts");
    ASSERT_EQ(rec.Open(path), 1);
    const std::vector<uint8_t> data = Pattern(188);
    uint32_t written = 0;
    ASSERT_EQ(rec.Write(data.data(), 188, &written), 1);
    EXPECT_EQ(written, 188u);
    // Nothing is held back with block size 0, so the file has its full size before Close.
    EXPECT_EQ(SizeOf(path), 188u);
    EXPECT_EQ(rec.GetWrittenSize(), 188u);
}

TEST_F(CRecFileTest, BlocksSmallerThanThePiecesDoNotJamTheQueue)
{
    // One block per call would leave 88 bytes behind per 188-byte packet,
    // and the queue would overflow after some ten thousand packets.
    CRecFile rec(100);
    const std::string path = Path("small.ts");
    ASSERT_EQ(rec.Open(path), 1);
    // At 88 bytes left behind per packet, 20000 packets would pile up 1760000 bytes, well past the
    // point of overflow.
    const std::vector<uint8_t> data = Pattern(188 * 20000);
    for (size_t off = 0; off < data.size(); off += 188)
        ASSERT_EQ(rec.Write(data.data() + off, 188), 1) << "at " << off;
    rec.Close();
    EXPECT_EQ(FileBytes(path), data);
}

TEST_F(CRecFileTest, OpenTruncatesAnExistingFile)
{
    const std::string path = Path("old.ts");
    { std::ofstream(path) << std::string(5000, 'z'); }
    CRecFile rec(kBlock);
    ASSERT_EQ(rec.Open(path), 1);
    // The temporary vector lives until the end of this statement, so its pointer holds for the
    // length of the call.
    rec.Write(Pattern(10).data(), 10);
    rec.Close();
    EXPECT_EQ(SizeOf(path), 10u);
}

TEST_F(CRecFileTest, ClosedOrFailedRecorderRefusesAndReportsZeros)
{
    CRecFile rec(kBlock);
    // Open does not create a missing folder; it fails and leaves the recorder closed.
    EXPECT_EQ(rec.Open(Path("missing-folder/a.ts")), 0);
    EXPECT_EQ(rec.Open(""), 0);
    EXPECT_FALSE(rec.IsOpen());
    const uint8_t byte = 0x47;
    uint32_t written = 7;
    EXPECT_EQ(rec.Write(&byte, 1, &written), 0);
    // A refused write also resets the caller's count, here from 7 to 0.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(rec.GetRecTime(), 0u);
    EXPECT_EQ(rec.GetFreeSpace(), 0u);
    // Nothing was queued by the refused write: a later recording starts empty.
    ASSERT_EQ(rec.Open(Path("later.ts")), 1);
    rec.Close();
    EXPECT_EQ(SizeOf(Path("later.ts")), 0u);
    EXPECT_EQ(rec.GetWrittenSize(), 0u);
}

TEST_F(CRecFileTest, FailedDiskWriteLosesOnlyThatBlock)
{
    // /dev/full takes the open and fails every write with "no space".
    CRecFile rec(1000);
    ASSERT_EQ(rec.Open("/dev/full"), 1);
    const std::vector<uint8_t> data = Pattern(1001);
    // 1001 bytes exceed the block size, so a block of 1000 is tried and fails. One byte stays
    // queued and nothing is added to the written size.
    EXPECT_EQ(rec.Write(data.data(), 1001), 0);
    EXPECT_EQ(rec.GetWrittenSize(), 0u);
    // The failed block is gone, not stuck: the queue keeps taking bytes.
    EXPECT_EQ(rec.Write(data.data(), 500), 1);
    // 1 + 500 + 600 = 1101 bytes make the next block due, and it fails in turn. Had the first
    // block stayed queued, the call with 500 bytes would already have tried to write and failed.
    EXPECT_EQ(rec.Write(data.data(), 600), 0);
    EXPECT_TRUE(rec.IsOpen());
}

TEST_F(CRecFileTest, FreeSpaceAsksAboutTheRecordingsFolder)
{
    CRecFile rec(kBlock);
    std::vector<std::string> asked;
    uint64_t answer = 209715200;
    bool answerable = true;
    // The lambda holds references, so changing answer or answerable below changes the next reply.
    rec.SetFreeSpaceQuery([&](const std::string& folder, uint64_t& freeBytes) {
        asked.push_back(folder);
        freeBytes = answer;
        return answerable;
    });
    EXPECT_EQ(rec.GetFreeSpace(), 0u);  // closed: not even asked
    EXPECT_TRUE(asked.empty());

    ASSERT_EQ(rec.Open(Path("free.ts")), 1);
    EXPECT_EQ(rec.GetFreeSpace(), 209715200u);
    // One byte more than before shows that the figure is passed on unrounded and asked for again
    // on each call.
    answer = 209715201;
    EXPECT_EQ(rec.GetFreeSpace(), 209715201u);
    answerable = false;
    // The query still fills in 209715201 here, so the 0 comes from its false result alone.
    EXPECT_EQ(rec.GetFreeSpace(), 0u);  // a failed query reads as a full disk
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), dir_.string());
}

TEST_F(CRecFileTest, FileWithoutFolderHasTheCurrentFoldersFreeSpace)
{
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back below, after the inner
    // scope has closed the recording.
    std::filesystem::current_path(dir_);
    {
        CRecFile rec(kBlock);
        std::string asked;
        // Notes the folder, then hands the question on to the real query, so both the name and a
        // real answer are tested.
        rec.SetFreeSpaceQuery([&](const std::string& folder, uint64_t& freeBytes) {
            asked = folder;
            return QueryFreeSpace(folder, freeBytes);
        });
        ASSERT_EQ(rec.Open("bare.ts"), 1);
        EXPECT_GT(rec.GetFreeSpace(), 0u);
        EXPECT_EQ(asked, ".");
    }
    std::filesystem::current_path(previous);
}

TEST_F(CRecFileTest, RealFreeSpaceQueryAnswersForExistingFoldersOnly)
{
    uint64_t freeBytes = 0;
    EXPECT_TRUE(QueryFreeSpace(dir_.string(), freeBytes));
    EXPECT_GT(freeBytes, 0u);
    EXPECT_FALSE(QueryFreeSpace(Path("no/such/folder"), freeBytes));
}

}  // namespace
