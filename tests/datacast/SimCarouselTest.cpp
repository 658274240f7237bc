// The simulated broadcast's carousel as a receiver sees it: its sections,
// checked by CRC and taken apart the way the engine hands them over, give
// complete modules and the resources they were made from.
#include "CarouselFixtures.h"
#include "device/sim/SimCarousel.h"
#include "ScratchDirTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace torvex;

namespace {

// The start lies on a version boundary. Adding kVersionPeriod - 1 therefore stays within the same
// version and one second more enters the next, which the news test relies on.
constexpr JstSeconds kStart = 60000LL * 86400 + 12 * 3600;  // a whole version period

// The simulator produces the sections, Receive checks them and passes them to the carousel, and
// the recorder collects notices from the moment it is attached. Tests choose that moment to decide
// which notices they count.
struct SimCarouselTest : ScratchDirTest {
    CarouselRecorder rec;
    CDataCarousel carousel;
    SimCarousel sim;
    const SimChannel& channel = SimChannels()[0];

    // Hands each section over as the engine would: by table id, with the
    // payload between the 8-byte header and the CRC.
    void Receive(JstSeconds now, size_t service = 0)
    {
        // A failed ASSERT or FAIL leaves just this function; the calling test records the failure
        // and goes on with its own checks.
        std::vector<Bytes> sections;
        sim.Sections(channel, service, now, sections);
        const SimService& s = channel.services[service];
        for (const Bytes& section : sections) {
            ASSERT_GE(section.size(), 12u);
            // The length has 12 bits, the low half of the second byte and the whole third. It
            // counts what follows those three bytes, hence the + 3 in the next check.
            const uint32_t sectionLength = (section[1] & 0x0F) << 8 | section[2];
            ASSERT_EQ(sectionLength + 3, section.size());
            ASSERT_EQ(ReferenceCrc32(section.data(), section.size()), 0u) << "CRC_32 over the whole section";
            // The length covers the last five bytes of the 8-byte header and the four of the CRC,
            // nine in all. A section of 112 bytes has length 109 and payload 100. The minimum of
            // 12 checked above keeps this from going below zero.
            const uint32_t payload = sectionLength - 8 - 1;
            if (section[0] == 0x3B)
                carousel.OnDownloadControl(s.dataPid, s.serviceId, section.data(), 8, payload, s.dataComponentTag);
            else if (section[0] == 0x3C)
                carousel.OnDownloadData(s.dataPid, s.serviceId, section.data(), 8, payload, s.dataComponentTag);
            else
                FAIL() << "table id " << int{section[0]};
        }
    }
};

}  // namespace

TEST_F(SimCarouselTest, OneCycleCompletesEveryModuleWithItsResources)
{
    rec.Attach(carousel);
    Receive(kStart);
    EXPECT_EQ(rec.Of(TSN_MODULE_ANNOUNCED).size(), 3u);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 3u);
    EXPECT_EQ(rec.Of(TSN_CAROUSEL_COMPLETE).size(), 1u);

    const SimService& s = channel.services[0];
    std::vector<SavedFile> written;
    // The result 1 means success and is no count of files. The four files are the two parts of
    // module 0 and one each for modules 1 and 2.
    ASSERT_EQ(carousel.SaveFiles(dir_.string(), s.dataPid, &written), 1);
    EXPECT_EQ(written.size(), 4u);
    const std::string bml = SimCarousel::StartupBml(channel);
    EXPECT_EQ(ReadFile((dir_ / "40/0000/startup.bml").string()), Bytes(bml.begin(), bml.end()));
    const Bytes png = ReadFile((dir_ / "40/0000/logo.png").string());
    EXPECT_EQ(png, SimCarousel::LogoPng());
    ASSERT_GE(png.size(), 8u);
    // The PNG signature contains CR LF and a lone LF, so finding it intact shows that the part was
    // cut by its length and not read as lines.
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    // ffprobe, when installed, decodes the picture as a 32 x 32 PNG.
    const std::string probe = "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                              (dir_ / "40/0000/logo.png").string() + " > " + (dir_ / "probe").string() + " 2>&1";
    // Without ffprobe this check is passed over quietly. Its error output goes into the same file,
    // so a warning about the picture would also spoil the comparison.
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        ASSERT_EQ(std::system(probe.c_str()), 0);
        const Bytes out = ReadFile((dir_ / "probe").string());
        EXPECT_EQ(std::string(out.begin(), out.end()), "png,32,32\n");
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ / "40/0001.bml"));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "40/0002.bta"), 6000u) << "two blocks, the last one short";
}

TEST_F(SimCarouselTest, NewsModuleChangesVersionEachPeriodAndOnlyIt)
{
    // The first cycle comes before the recorder is attached, so its announcements are not counted
    // and whatever is recorded later is a change.
    Receive(kStart);
    rec.Attach(carousel);
    Receive(kStart + SimCarousel::kVersionPeriod - 1);
    EXPECT_TRUE(rec.notices.empty()) << "the same carousel again";
    Receive(kStart + SimCarousel::kVersionPeriod);
    ASSERT_EQ(rec.Of(TSN_MODULE_ANNOUNCED).size(), 1u);
    EXPECT_EQ(rec.Of(TSN_MODULE_ANNOUNCED)[0].module.moduleId, 1);
    ASSERT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE)[0].module.moduleId, 1);
}

TEST_F(SimCarouselTest, OnlyTheFirstServiceCarriesACarouselAndItsBytesRepeat)
{
    std::vector<Bytes> a, b, other;
    sim.Sections(channel, 0, kStart, a);
    sim.Sections(channel, 0, kStart, b);
    // The same channel and time are used for the second service, so the empty result can only come
    // from the service index.
    sim.Sections(channel, 1, kStart, other);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(other.empty());
}
