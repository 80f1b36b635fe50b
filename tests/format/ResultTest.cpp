/*
 * Pins how Result carries either a value or an Error, and how TW6_TRY passes a failure on to the
 * caller.
 */
#include "format/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tw6::fmt {
namespace {

// error() may be read on a success and gives the default ReadIo, number 38, so callers must ask
// ok() and not the code.
TEST(Result, SuccessCarriesTheDefaultError) {
    auto r = Result<int>::success(7);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), 7);
    EXPECT_EQ(r.error().code, ErrorCode::ReadIo);
    EXPECT_EQ(static_cast<int>(r.error().code), 38);
    EXPECT_EQ(r.error().message, "");
}

TEST(Result, FailureHasNoValueAndKeepsItsCause) {
    Result<std::vector<int>> r(ErrorCode::ChunkTruncated, "chunk 'MTAD' truncated");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::ChunkTruncated);
    EXPECT_EQ(r.error().message, "chunk 'MTAD' truncated");
}

// A unique_ptr cannot be copied, so this compiles only if success and the move hand the value on
// without a copy.
TEST(Result, MoveOnlyValuesMoveThrough) {
    auto r = Result<std::unique_ptr<int>>::success(std::make_unique<int>(5));
    auto moved = std::move(r);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved.value(), 5);
}

// Assignment must not clear the message before reading it from the same object.
TEST(Error, SelfAssignmentKeepsTheValue) {
    Error e(ErrorCode::BadFooter, "footer damaged");
    const Error& alias = e;
    e = alias;
    EXPECT_EQ(e.code, ErrorCode::BadFooter);
    EXPECT_EQ(e.message, "footer damaged");
}

// TW6_TRY returns on failure, so success(1) is not reached, and the error passes from a
// Result<Unit> into a Result<int>.
Result<int> failsThenTries() {
    TW6_TRY(Result<Unit>(ErrorCode::CborTag, "tag"));
    return Result<int>::success(1);
}

TEST(Result, TryHandsTheFirstCauseUp) {
    auto r = failsThenTries();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::CborTag);
    EXPECT_EQ(r.error().message, "tag");
}

TEST(ErrDetail, Coded) {
    EXPECT_EQ(errdetail::coded(0), "E0");
    EXPECT_EQ(errdetail::coded(-12), "E-12");
    EXPECT_EQ(errdetail::coded(401), "E401");
}

}  // namespace
}  // namespace tw6::fmt
