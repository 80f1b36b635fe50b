/*
 * Checks that BrowsePayloadSource serves a payload's codec bytes, with offset 0 just after the
 * 64-byte head, and adds the bytes it really read to a counter owned by the caller.
 */
#include "format/BrowsePayloadSource.h"

#include <gtest/gtest.h>

#include "format/Container.h"
#include "support/AudioLibraries.h"
#include "support/LibraryFiles.h"

namespace tw6::fmt {
namespace {

TEST(BrowsePayloadSource, ServesCodecBytesAndCountsWhatItRead) {
    test::TempDir dir;
    test::AudioLibrary lib = test::makeAudioLibrary({{2, 16, 48000, 6000, 0, 1, 3}});
    ASSERT_TRUE(writeZov6(dir.file("lib.zov"), lib.built.model, lib.built.blobs).ok());
    auto file = Zov6File::open(dir.file("lib.zov"));
    ASSERT_TRUE(file.ok()) << file.error().message;
    const ChunkInfo* audi = file.value().findChunk(chunk::kAudi, 2);
    ASSERT_NE(audi, nullptr);
    auto io = file.value().openPayload(*audi);
    ASSERT_TRUE(io.ok());
    const Bytes& payload = test::blobOf(lib.built, chunk::kAudi, 2).bytes;

    std::uint64_t counted = 0;
    BrowsePayloadSource source(io.value(), &counted);
    EXPECT_EQ(source.size(), payload.size() - 64);

    Bytes out(100);
    // Offset 4 in the source is byte 64 + 4 = 68 of the payload.
    auto got = source.readAt(4, out);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 100u);
    EXPECT_EQ(Bytes(payload.begin() + 68, payload.begin() + 168), out);
    // Reads that cross the end are shortened and reads beyond it give 0 bytes without an error, so
    // the counter stands at 100 + 30 + 0 = 130.
    got = source.readAt(source.size() - 30, out);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 30u);
    EXPECT_EQ(source.readAt(source.size() + 5, out).value(), 0u);
    EXPECT_EQ(counted, 130u);

    // A failed read counts nothing.
    BrowsePayloadSource broken(PayloadIo{-1, io.value().offset, io.value().length}, &counted);
    EXPECT_FALSE(broken.readAt(0, out).ok());
    EXPECT_EQ(counted, 130u);
}

}  // namespace
}  // namespace tw6::fmt
