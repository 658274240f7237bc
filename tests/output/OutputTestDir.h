/*
 * Ties a scratch directory to the life of one gtest test: SetUp derives its path from the process
 * id and the test's names and creates it, the helpers work on files in it, and TearDown deletes
 * the tree.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A fresh folder per test, removed afterwards.
class OutputTestDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("torvex-out-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        // A run that crashed under the same process id may have left files here.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    static uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

    std::filesystem::path dir_;
};
