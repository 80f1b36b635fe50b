#include "editing/FailureTexts.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace tw6::core {
namespace {

using errcode::kErrNumberPrefix;
using errcode::withErrorNumber;
using usertext::MakerSaveFailure;
using usertext::makerSaveFailedText;

std::string prefix() { return std::string(kErrNumberPrefix); }

TEST(FailureTexts, WithErrorNumberAppendsPrefixNumberAndParenthesis) {
    struct Case {
        std::string message;
        int number;
        std::string expected;
    } cases[] = {
        {"Disk full.", 428, "Disk full." + prefix() + "428)"},
        {"", 7, prefix() + "7)"},
        {"  spaced  ", 0, "  spaced  " + prefix() + "0)"},
        {"Negative.", -12, "Negative." + prefix() + "-12)"},
        {"Min.", INT_MIN, "Min." + prefix() + "-2147483648)"},
        {"Max.", INT_MAX, "Max." + prefix() + "2147483647)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(withErrorNumber(c.message, c.number), c.expected);
    }
    // The prefix carries its own separation: a sentence, a space, then the
    // number in parentheses.
    EXPECT_EQ(withErrorNumber("Saved nothing.", 427), "Saved nothing. (Error 427)");
}

TEST(FailureTexts, SaveFailureSentences) {
    struct Case {
        std::uint32_t kind;
        std::string expected;
    } cases[] = {
        {0, ""},
        {1, ""},
        {2, "Import samples before saving the zov."},
        {3, "ZOV Rudod supports Direct and Room A, B and C. This file contains a custom channel."},
        {4, "One sample's audio could not be read, so the zov was not saved." + prefix() + "421)"},
        {5, "These edits could not be saved as a zov. Nothing was written." + prefix() + "427)"},
        {6, "The zov could not be saved there. Check that the folder can be written to and the disk has free "
            "space. Any earlier file with that name is unchanged." +
                prefix() + "428)"},
        {7, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(makerSaveFailedText(static_cast<MakerSaveFailure>(c.kind)), c.expected);
    }
}

TEST(FailureTexts, SafeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> texts(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&texts, i] { texts[i] = makerSaveFailedText(MakerSaveFailure::CannotWrite); });
    for (auto& t : threads) t.join();
    for (const auto& t : texts) EXPECT_EQ(t, texts[0]);
    EXPECT_FALSE(texts[0].empty());
}

}  // namespace
}  // namespace tw6::core
