// Checks of the editable library model that every command, undo and redo
// must keep, and a text picture of everything a user can observe in the
// model, so that perform, undo and redo can be compared as whole states.
#pragma once

#include <string>
#include <vector>

#include "editing/ZovEditModel.h"

namespace tw6::test {

// Every broken invariant, one sentence each; empty when the model is sound:
// group ids parallel and unique; `liveCount` the size of `liveIndex`, which
// maps each live uid to its own chip; every index list consistent (ascending
// keys, tree and live count agreeing with the flags); every live sample alive
// in exactly one list of exactly one group, its own, under its own list key
// and position key, and nothing else alive anywhere; `attention` exactly the
// live samples without a usable measurement; the impulse cache equal to the
// groups' impulses; one divider fewer than groups, ordered within 0 to 127;
// definitions, filter, selection and anchor referring to what exists; the
// uid and position-key counters above everything handed out.
std::vector<std::string> checkInvariants(const ui::zovedit::logic::ZovEditModel& model);

// The observable state as text: name, drum type, definitions, groups with
// their rows in order, dividers, impulses, every live sample with its facts,
// attention and filter. Left out: tombstones, counters and generations, the
// selection and its anchor (view state that an undo does not bring back),
// and the flags that record that something was edited (`groupsEdited`,
// `defsEdited`, a sample's `rangeEdited`), which by design stay set after an
// undo.
std::string describeModel(const ui::zovedit::logic::ZovEditModel& model);

// The lines in which two pictures differ, each marked - (expected) or +
// (actual); empty when they are equal.
std::string pictureDiff(const std::string& expected, const std::string& actual);

}  // namespace tw6::test

// Fails the test when the model's picture differs from `expected`, showing
// only the lines that differ.
#define EXPECT_SAME_STATE(model, expected)                                                    \
    do {                                                                                     \
        const std::string tw6Diff = ::tw6::test::pictureDiff(expected, ::tw6::test::describeModel(model)); \
        EXPECT_TRUE(tw6Diff.empty()) << tw6Diff;                                             \
    } while (0)

// Fails the test with every broken invariant of `model`.
#define EXPECT_MODEL_SOUND(model)                                                        \
    do {                                                                                 \
        const auto tw6Broken = ::tw6::test::checkInvariants(model);                      \
        EXPECT_TRUE(tw6Broken.empty()) << ::testing::PrintToString(tw6Broken);           \
    } while (0)
