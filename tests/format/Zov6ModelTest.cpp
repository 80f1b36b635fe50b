/*
 * Checks that the whole model behaves as a plain value: a default one is empty, copies share
 * nothing, moves lose nothing, and a Result can carry it. filledModel() builds an equal model anew
 * at each call, so the tests have a fresh one to compare with after the first was changed or moved
 * from.
 */
#include "format/Zov6Model.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace tw6::fmt {
namespace {

static_assert(std::is_copy_constructible_v<Zov6Model> && std::is_copy_assignable_v<Zov6Model>);
// A growing std::vector moves its elements only if their move cannot throw, and copies them
// otherwise. A new member with a throwing move would stop the build here.
static_assert(std::is_nothrow_move_constructible_v<Zov6Model> && std::is_nothrow_move_assignable_v<Zov6Model>);

TEST(Zov6Model, DefaultIsAnEmptyLibrary) {
    const Zov6Model m;
    EXPECT_EQ(m.mtad, MtadModel{});
    EXPECT_EQ(m.mtad.spec_version, 1u);
    EXPECT_EQ(m.mtad.next_uid, 1u);
    EXPECT_TRUE(m.samples.empty());
    EXPECT_EQ(m.peak.points_per_sample, 512u);
    EXPECT_TRUE(m.peak.rows.empty());
    EXPECT_FALSE(m.summ.present);
    EXPECT_EQ(m.summ, SummData{});
    EXPECT_FALSE(m.lgcy.has_value());
    EXPECT_TRUE(m.preserved.empty());
}

// A model with something in every member, nested extras included.
Zov6Model filledModel() {
    // The copy test edits the first band, sample, extra, peak row and preserved byte, so none of
    // those lists may be left empty here.
    Zov6Model m;
    m.mtad.name = "kit";
    m.mtad.next_uid = 9;
    DynamicsBand b;
    b.band = 1;
    b.extras.push_back(makeGroupImpulseKv(0.5));
    m.mtad.bands.push_back(b);
    SmplEntry row;
    row.uid = 1;
    row.audi_uid = 2;
    row.extras.push_back(RawKv{26, {0x83, 0x00, 0x00, 0x00}});
    m.samples.push_back(row);
    m.peak.rows.assign(1024, 7);
    m.summ.present = true;
    m.summ.sample_count = 1;
    m.lgcy = LgcyData{};
    m.lgcy->warnings = {"clipped"};
    PreservedChunk c;
    c.type = 0x41525458;
    c.bytes = {1, 2, 3};
    c.length = 3;
    c.afterAudio = true;
    m.preserved.push_back(c);
    return m;
}

TEST(Zov6Model, CopiesAreDeepAndIndependent) {
    const Zov6Model original = filledModel();
    Zov6Model copy = original;
    EXPECT_EQ(copy, original);
    copy.mtad.bands[0].extras[0].value[1] = 0;
    copy.samples[0].extras[0].key = 27;
    copy.lgcy->warnings.push_back("more");
    copy.preserved[0].bytes[0] = 9;
    copy.peak.rows[0] = 0;
    // One changed member is enough for this line; the next one shows that none of the edits
    // reached the original.
    EXPECT_NE(copy, original);
    EXPECT_EQ(original, filledModel());

    Zov6Model assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    assigned = assigned;  // self-assignment leaves it unchanged
    EXPECT_EQ(assigned, original);
}

TEST(Zov6Model, MovesCarryEverything) {
    Zov6Model source = filledModel();
    Zov6Model moved(std::move(source));
    EXPECT_EQ(moved, filledModel());

    Zov6Model target;
    target.lgcy.reset();
    // The target has no legacy record yet, so the move has to bring one; the case below is the
    // reverse.
    target = std::move(moved);
    EXPECT_EQ(target, filledModel());

    // Moving a model without a legacy record leaves the target without one.
    Zov6Model plain;
    target = std::move(plain);
    EXPECT_FALSE(target.lgcy.has_value());
    EXPECT_EQ(target, Zov6Model{});
}

TEST(Zov6Model, ResultHoldsTheModelOnlyOnSuccess) {
    auto good = Result<Zov6Model>::success(filledModel());
    ASSERT_TRUE(good.ok());
    Zov6Model taken = std::move(good).value();
    EXPECT_EQ(taken, filledModel());
    Result<Zov6Model> bad(ErrorCode::ModelInvalid, "x");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "x");
}

}  // namespace
}  // namespace tw6::fmt
