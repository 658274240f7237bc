/*
 * Takes the process's resident size before and after filling a 64 MiB block, and asks for 32 MiB
 * of growth, so half may go uncounted.
 */
#include "platform/ResidentSize.h"

#include <gtest/gtest.h>

#include <vector>

using namespace torvex;

namespace {

TEST(ResidentSizeTest, SeesTouchedMemory)
{
    constexpr uint64_t kMiB = 1 << 20;
    const uint64_t before = ResidentBytes();
    ASSERT_GT(before, 0u);
    std::vector<uint8_t> block(64 * kMiB);
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<uint8_t>(i);
    EXPECT_GE(ResidentBytes(), before + 32 * kMiB);
    EXPECT_EQ(block[4096], static_cast<uint8_t>(4096));
}

}  // namespace
