/*
 * Builds a unique folder name, creates the folder, and deletes it in the destructor.
 */
#include "TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>

namespace orvane::testing {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // No test is current during suite-wide setup, so "suite" stands in.
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "suite";
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    path_ = (std::filesystem::temp_directory_path() /
             ("orvane_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                .string();
    // Process ids get reused, so an earlier run may have left a folder of this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, as a destructor must not.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvane::testing
