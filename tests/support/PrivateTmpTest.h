// A test whose sessions keep their working copies in a temporary folder of
// its own (TMPDIR points there while the test runs), which must be empty
// again once the test has let its sessions go.
#pragma once

#include "support/LibraryFiles.h"
#include "support/PrivateTmpDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace tw6::test {

class PrivateTmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = dir_.path() / "tmp";
        std::filesystem::create_directory(tmp_);
        privateTmp_.emplace(tmp_.string());
    }
    void TearDown() override {
        privateTmp_.reset();
        EXPECT_EQ(scratchEntries(tmp_), 0u) << "a working copy was left behind";
    }

    TempDir dir_;
    std::filesystem::path tmp_;
    std::optional<PrivateTmpDir> privateTmp_;
};

}  // namespace tw6::test
