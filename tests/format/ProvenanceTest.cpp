/*
 * Checks how a file's origin is classified and labelled. userProvenance describes an unsigned
 * file, signedProvenance chooses Factory or Publisher by the publisher id, and provenanceChipText
 * makes the short label from kind and name. The check mark in the expected labels is spelled as
 * its UTF-8 bytes E2 9C 93.
 */
#include "format/Provenance.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tw6::fmt::sign {
namespace {

// The numbers are fixed, so the enumerators must not be renumbered. A default info has kind 0,
// which is none of the three.
TEST(Provenance, KindsKeepTheirNumbers) {
    EXPECT_EQ(static_cast<std::uint32_t>(Provenance::Factory), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(Provenance::Publisher), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(Provenance::User), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(ProvenanceInfo{}.kind), 0u);
}

// The name counts only for Publisher, where an empty one still leaves the space and the check
// mark. Kind 0 gives an empty label.
TEST(Provenance, ChipTexts) {
    const std::pair<std::pair<Provenance, std::string>, std::string> cases[] = {
        {{Provenance::Factory, "Anything"}, "FACTORY"},
        {{Provenance::Factory, ""}, "FACTORY"},
        {{Provenance::Publisher, "Example Drums"}, "Example Drums \xE2\x9C\x93"},
        {{Provenance::Publisher, ""}, " \xE2\x9C\x93"},
        {{Provenance::User, "ignored"}, "USER"},
        {{Provenance{0}, "undecided"}, ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(provenanceChipText(in.first, in.second), want);
}

// Near misses must fail: another case, a space added, the last character cut off. The id with a
// NUL appended is 28 characters long, and a comparison that stopped at the NUL would accept it.
TEST(Provenance, FactoryIdIsA27ByteReverseDomainComparedExactly) {
    ASSERT_EQ(kFactoryPublisherId.size(), 27u);
    for (char ch : kFactoryPublisherId) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '.') << ch;
    EXPECT_TRUE(isFactoryPublisher(kFactoryPublisherId));
    const std::string id(kFactoryPublisherId);
    EXPECT_FALSE(isFactoryPublisher("Org.zovlibrary.factory.kits"));
    EXPECT_FALSE(isFactoryPublisher(id + " "));
    EXPECT_FALSE(isFactoryPublisher(id.substr(0, 26)));
    EXPECT_FALSE(isFactoryPublisher(id + std::string(1, '\0')));
    EXPECT_FALSE(isFactoryPublisher(""));
}

// Being unsigned is not a failure: verifyError keeps its default, whose code happens to be ReadIo,
// so that code alone does not signal an error.
TEST(Provenance, UnsignedFileIsUserContentWithEmptyPublisher) {
    const ProvenanceInfo p = userProvenance();
    EXPECT_EQ(p.kind, Provenance::User);
    EXPECT_FALSE(p.signedFile);
    EXPECT_EQ(p.publisherId, "");
    EXPECT_EQ(p.publisherName, "");
    EXPECT_EQ(p.chip, "USER");
    EXPECT_EQ(p.verifyError.code, ErrorCode::ReadIo);
    EXPECT_EQ(p.verifyError.message, "");
}

// The id outranks the name: with the factory id, "Not Factory" is kept as publisherName but the
// chip still reads FACTORY.
TEST(Provenance, SignedFileKindFollowsThePublisherId) {
    const ProvenanceInfo factory = signedProvenance(kFactoryPublisherId, "Not Factory");
    EXPECT_EQ(factory.kind, Provenance::Factory);
    EXPECT_TRUE(factory.signedFile);
    EXPECT_EQ(factory.publisherName, "Not Factory");
    EXPECT_EQ(factory.chip, "FACTORY");

    ProvenanceInfo pub = signedProvenance("com.example.drums", "Example");
    EXPECT_EQ(pub.kind, Provenance::Publisher);
    EXPECT_TRUE(pub.signedFile);
    EXPECT_EQ(pub.publisherId, "com.example.drums");
    EXPECT_EQ(pub.chip, "Example \xE2\x9C\x93");
    EXPECT_EQ(pub.verifyError.code, ErrorCode::ReadIo);

    // Moves like a plain value: the open file takes it over.
    ProvenanceInfo moved = std::move(pub);
    EXPECT_EQ(moved.chip, "Example \xE2\x9C\x93");
    auto wrapped = Result<ProvenanceInfo>::success(std::move(moved));
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped->kind, Provenance::Publisher);
    EXPECT_EQ(wrapped.error().code, ErrorCode::ReadIo);
}

}  // namespace
}  // namespace tw6::fmt::sign
