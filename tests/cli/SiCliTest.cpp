// torvex-cli end to end: what the SI tables add to scan, and the epg listing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SiCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("TORVEX_BIN_DIR");
        if (!bin)
            GTEST_SKIP() << "TORVEX_BIN_DIR not set (run through ctest)";
        cli_ = (fs::path(bin) / "cli" / "torvex-cli").string();
        dir_ = fs::temp_directory_path() / ("torvex-si-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Channel 22 of the simulated tuner: two services, a week of schedule.
        stream_ = (dir_ / "ch22.ts").string();
        ASSERT_EQ(Run("gen --seconds 12 --channel 22 --start 2026-12-22T21:00:00 -o " + stream_).first, 0);
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    // Exit code and standard output.
    std::pair<int, std::string> Run(const std::string& args)
    {
        FILE* p = ::popen((cli_ + " " + args + " 2>/dev/null").c_str(), "r");
        std::string out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        const int status = ::pclose(p);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }

    std::string cli_;
    fs::path dir_;
    std::string stream_;
};

TEST_F(SiCli, ScanJsonCarriesServicesNetworkTimeAndEvents)
{
    const auto [rc, out] = Run("scan --psi --epg --json " + stream_);
    ASSERT_EQ(rc, 0);
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["services"], nlohmann::json::parse(R"([{"serviceId":1040,"name":"さくらテレビ"},
                                                        {"serviceId":1041,"name":"さくら教育"}])"));
    EXPECT_EQ(j["network"], nlohmann::json::parse(R"({"networkId":32737,"name":"さくらテレビ"})"));
    // 2026-12-22 is MJD 61396; the last TOT of twelve seconds from 21:00:00.
    EXPECT_EQ(j["time"]["mjd"], 61396);
    EXPECT_GE(j["time"]["seconds"].get<int>(), 21 * 3600);
    EXPECT_LE(j["time"]["seconds"].get<int>(), 21 * 3600 + 12);
    EXPECT_GT(j["events"].get<int>(), 100);

    // Without PSI the same keys are there, empty.
    const auto [rc2, bare] = Run("scan --json " + stream_);
    ASSERT_EQ(rc2, 0);
    const auto k = nlohmann::json::parse(bare);
    EXPECT_EQ(k["services"], nlohmann::json::array());
    EXPECT_TRUE(k["network"].is_null());
    EXPECT_EQ(k["events"], 0);
    EXPECT_FALSE(k["time"].is_null());  // the TOT is read whatever the options
}

}  // namespace
