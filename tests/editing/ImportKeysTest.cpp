// Import keys name the destination by its definitions' ids, so that
// deleting or reordering definitions never makes a file look imported into
// a channel it never went to; and import placement keeps present samples
// where they are, puts a new sample whose level sits near a divider in the
// group its place falls in, and only one without a place in the middle group.
#include <gtest/gtest.h>

#include "editing/ImportKeys.h"
#include "editing/ImportPlacement.h"
#include "support/EditModelFixtures.h"

namespace tw6::maker {
namespace {

using ui::zovedit::logic::ZovEditModel;

TEST(ImportKeys, KeyNamesThePathAndTheDefinitionIds) {
    EXPECT_EQ(importKey("/Samples/Kick 1.wav", 3, 12), "/Samples/Kick 1.wav|3|12");
    ZovEditModel m;
    test::openModel(m, test::spreadLibrary(0, 3, 2, 1));
    EXPECT_EQ(importKeyAt(m, "/a.wav", 2, 1), "/a.wav|3|2");
    EXPECT_EQ(importKeyAt(m, "/a.wav", 3, 0), "");  // past the channels
    EXPECT_EQ(importKeyAt(m, "/a.wav", 0, 2), "");  // past the articulations
}

TEST(ImportKeys, LiveKeysFollowTheSamplesWhereTheyAreNow) {
    // Six samples: uid 1 Direct, 2 Room A, 3 Room B in Art1; 4, 5, 6 likewise in Art2.
    ZovEditModel m;
    test::openModel(m, test::spreadLibrary(6, 3, 2, 1));
    const ImportKeyMap keys{{"/x|y.wav|2|1", 2}, {"/b.wav|3|2", 6}, {"/gone.wav|1|1", 99}, {"broken", 1}};
    EXPECT_EQ(liveImportKeys(m, keys), (std::set<std::string>{"/x|y.wav|2|1", "/b.wav|3|2"}));

    // Deleting Direct shifts Room A and B down one position; the keys still
    // name Room A (id 2) and Room B (id 3).
    ASSERT_TRUE(m.deleteDef(true, 0));
    EXPECT_EQ(liveImportKeys(m, keys), (std::set<std::string>{"/x|y.wav|2|1", "/b.wav|3|2"}));
    EXPECT_EQ(importKeyAt(m, "/x|y.wav", 0, 0), "/x|y.wav|2|1");

    // Reordering renumbers the ids; the key moves with the definition.
    m.reorderDef(true, 1, 0, false);  // Room B before Room A: ids become Room B 1, Room A 2
    const auto live = liveImportKeys(m, keys);
    EXPECT_EQ(live.count(importKeyAt(m, "/b.wav", 1, 1)), 1u);   // Room B, position 1, now id 1
    EXPECT_EQ(live.count(importKeyAt(m, "/x|y.wav", 0, 0)), 1u); // Room A, position 0, now id 2
}

TEST(ImportPlacement, UnclearNewSamplesStayInTheMiddleGroup) {
    for (int groups : {1, 3, 4}) {
        ZovEditModel m;
        test::openModel(m, test::spreadLibrary(0, 1, 1, static_cast<std::size_t>(groups)));
        const std::vector<lib::hitsort::Measurement> one{test::measured(-20.0)};
        const ImportPlacement p = placeImports(m, 0, 0, one);
        SCOPED_TRACE(groups);
        ASSERT_EQ(p.groups.size(), 1u);
        EXPECT_EQ(p.groups[0], groups / 2);
        EXPECT_EQ(p.unclear, groups > 1 ? 1u : 0u);
        EXPECT_EQ(p.unplaced, groups > 1 ? 1u : 0u);
    }
}

// The README example's twelve snare hits, generated from -36 to -1 dBFS, as
// the import measured them in one run of it. Each level is a cluster of its
// own, so the positions run from 0 to 127; a hit whose place lies within its
// margin of a divider is uncertain, yet must not land above louder hits.
TEST(ImportPlacement, TheExampleHitsRiseThroughTheGroups) {
    const std::vector<double> run{-42.1662, -39.2374, -36.6605, -32.9323, -30.0812, -27.6550,
                                  -23.5663, -20.5093, -17.6498, -14.5531, -9.7099,  -7.2430};
    std::vector<double> belowDivider = run;
    belowDivider[3] = -33.53;  // snare 4 at 31.4, just under the divider at 32
    const struct {
        const char* what;
        std::vector<double> levels;
        std::vector<std::int32_t> groups;
    } cases[] = {
        {"snare 4 just above the divider", run, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"snare 4 just below the divider", belowDivider, {0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZovEditModel m;
        test::openModel(m, test::spreadLibrary(0, 1, 1, 4));
        ASSERT_EQ(m.bounds, (std::vector<int>{32, 64, 95}));
        std::vector<lib::hitsort::Measurement> hits;
        for (double level : c.levels) hits.push_back(test::measured(level));
        const ImportPlacement p = placeImports(m, 0, 0, hits);
        EXPECT_EQ(p.groups, c.groups);
        // Snare 4 is still told as uncertain, though it has a place.
        EXPECT_EQ(p.unclear, 1u);
        EXPECT_EQ(p.unplaced, 0u);
    }
}

TEST(ImportPlacement, APlaceFallsInTheLastGroupStartingAtOrBelowIt) {
    const std::vector<int> bounds{32, 64, 95};
    const std::pair<double, std::int32_t> cases[] = {{0.0, 0}, {31.4, 0}, {32.0, 1}, {63.99, 1},
                                                     {64.0, 2}, {95.5, 3}, {127.0, 3}};
    for (const auto& [position, group] : cases) EXPECT_EQ(groupOfPosition(bounds, position), group) << position;
    EXPECT_EQ(groupOfPosition({}, 80.0), 0);
}

TEST(ImportPlacement, NoNewSamplesNoRecommendation) {
    ZovEditModel m;
    test::openModel(m, test::spreadLibrary(4, 1, 1, 4));
    const ImportPlacement p = placeImports(m, 0, 0, {});
    EXPECT_TRUE(p.groups.empty());
    EXPECT_EQ(p.unclear, 0u);
}

}  // namespace
}  // namespace tw6::maker
