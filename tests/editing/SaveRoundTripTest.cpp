// A save through real files: a library written by the format writer is opened
// into the editable model, edited through its commands, projected, paired,
// pruned, written and opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "analysis/HitMeasurement.h"
#include "editing/DynamicsArithmetic.h"
#include "editing/RoomPairing.h"
#include "editing/SampleEdits.h"
#include "editing/SaveProjection.h"
#include "editing/StructureEdits.h"
#include "editing/ZovEditModel.h"
#include "format/ModelPruning.h"
#include "format/ModelValidation.h"
#include "format/SmplChunk.h"
#include "format/Zov6Reader.h"
#include "format/Zov6Writer.h"
#include "support/LibraryFiles.h"

namespace tw6::ui::zovedit::logic {
namespace {

using tw6::fmt::SmplEntry;
using tw6::fmt::Zov6Model;

// Samples by name; uids come from the library maker (1, 3, 5, ...).
const char* const kNames[] = {"Tom 1 Direct", "Tom 2 Direct", "Tom 3 Direct",
                              "Tom 1 Room A", "Tom 2 Room A", "Tom 4 Direct"};

tw6::test::BuiltLibrary tomLibrary() {
    tw6::test::LibraryLayout shape;
    shape.samples = 6;
    shape.frames = 100;
    tw6::test::BuiltLibrary lib = tw6::test::makeLibrary(shape);
    Zov6Model& m = lib.model;
    m.mtad.drum_type = "tom";
    tw6::fmt::LayerDef direct;
    direct.id = 1;
    direct.name = "Direct";
    direct.kind = 0;
    tw6::fmt::LayerDef room;
    room.id = 2;
    room.name = "Room A";
    room.kind = 1;
    room.level = 0.5;
    m.mtad.layers = {direct, room};
    tw6::fmt::ArticulationDef center;
    center.id = 1;
    center.name = "CENTER";
    m.mtad.articulations = {center};
    for (std::uint64_t b = 1; b <= 2; ++b) {
        tw6::fmt::DynamicsBand band;
        band.band = b;
        band.name = b == 1 ? "Soft" : "Hard";
        band.lower = b == 1 ? 0.0 : 0.5;
        band.upper = b == 1 ? 0.5 : 1.0;
        band.extras.push_back(tw6::fmt::makeGroupImpulseKv(b == 1 ? 0.25 : 0.75));
        m.mtad.bands.push_back(band);
    }
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
        SmplEntry& row = m.samples[i];
        row.name = kNames[i];
        row.layer_id = std::string(kNames[i]).find("Room") != std::string::npos ? 2 : 1;
        row.articulation_id = 1;
        row.band_id = i == 1 ? 2 : 1;  // Tom 2 Direct is hard, its room is not
    }
    return lib;
}

std::map<std::string, const SmplEntry*> rowsByName(const Zov6Model& m) {
    std::map<std::string, const SmplEntry*> out;
    for (const SmplEntry& row : m.samples) out[row.name.value_or("")] = &row;
    return out;
}

std::uint64_t uidOf(const ZovEditModel& model, const std::string& name) {
    for (const ZChip& chip : model.chips)
        if (chip.name == name && model.isLive(chip.uid)) return chip.uid;
    ADD_FAILURE() << "no sample " << name;
    return 0;
}

TEST(SaveRoundTrip, AnEditedLibrarySurvivesProjectionPairingAndTheWriter) {
    tw6::test::TempDir dir;
    const tw6::test::BuiltLibrary lib = tomLibrary();
    const std::string firstPath = dir.file("first.zov");
    ASSERT_TRUE(tw6::fmt::writeZov6(firstPath, lib.model, lib.blobs).ok());

    auto opened = tw6::fmt::Zov6File::open(firstPath);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const Zov6Model source = opened->model;
    ZovEditModel model;
    model.openFromModel(source);

    // Add a loud group at the end.
    auto add = std::make_unique<AddBandCmd>();
    add->index = 2;
    add->id = model.nextBandId++;
    add->bandName = "Loud";
    add->oldBounds = model.bounds;
    add->oldImpulses = model.impulses;
    add->newImpulses = {0.25, 0.75, 0.9};
    add->newBounds = boundsFromImpulses(add->newImpulses);
    ASSERT_TRUE(model.runCmd(std::move(add)));
    // Move Tom 3 into it, delete Tom 4, rename the soft group, lower Room A.
    model.moveChips({uidOf(model, "Tom 3 Direct")}, 2);
    ASSERT_TRUE(model.runCmd(RemoveSamplesCmd::forSamples(model, {uidOf(model, "Tom 4 Direct")})));
    auto rename = std::make_unique<RenameBandCmd>();
    rename->id = model.bandIds[0];
    rename->oldName = "Soft";
    rename->newName = "Ghost";
    ASSERT_TRUE(model.runCmd(std::move(rename)));
    auto level = std::make_unique<SetChannelLevelCmd>();
    level->index = 1;
    level->oldLevel = 0.5;
    level->newLevel = 0.25;
    ASSERT_TRUE(model.runCmd(std::move(level)));

    auto projected = projectForSave(model, source);
    ASSERT_TRUE(projected.ok());
    EXPECT_TRUE(pairRoomSamples(projected.value(), model).empty());
    auto pruned = tw6::fmt::pruneEmptyGroups(projected.value());
    ASSERT_TRUE(pruned.ok()) << pruned.error().message;
    const Zov6Model& written = pruned->model;
    ASSERT_TRUE(tw6::fmt::validateModel(written).ok());

    // Every row keeps its original payload: no audio was replaced.
    std::vector<tw6::fmt::PayloadBlob> blobs;
    for (const SmplEntry& row : written.samples) {
        const auto it = std::find_if(lib.blobs.begin(), lib.blobs.end(),
                                     [&](const tw6::fmt::PayloadBlob& b) { return b.uid == row.audi_uid; });
        ASSERT_NE(it, lib.blobs.end());
        blobs.push_back(*it);
    }
    const std::string secondPath = dir.file("second.zov");
    const auto write = tw6::fmt::writeZov6(secondPath, written, blobs);
    ASSERT_TRUE(write.ok()) << write.error().message;

    auto reopened = tw6::fmt::Zov6File::open(secondPath);
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
    const Zov6Model& back = reopened->model;
    EXPECT_EQ(back.samples, written.samples);
    EXPECT_EQ(back.mtad.bands, written.mtad.bands);
    EXPECT_EQ(back.mtad.layers, written.mtad.layers);

    // Groups: renamed, kept and added, numbered 1..3 with their impulses.
    ASSERT_EQ(back.mtad.bands.size(), 3u);
    EXPECT_EQ(back.mtad.bands[0].name, "Ghost");
    EXPECT_EQ(back.mtad.bands[1].name, "Hard");
    EXPECT_EQ(back.mtad.bands[2].name, "Loud");
    EXPECT_EQ(tw6::fmt::readGroupImpulse(back.mtad.bands[2]), 0.9);
    // The room level, kept as stored otherwise.
    ASSERT_EQ(back.mtad.layers.size(), 2u);
    EXPECT_EQ(back.mtad.layers[1].level, 0.25);
    EXPECT_EQ(back.mtad.layers[0].level, std::nullopt);

    // Rows: the deleted one gone, the moved one in the new group and locked,
    // each room paired with its direct and in its group.
    const auto rows = rowsByName(back);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.count("Tom 4 Direct"), 0u);
    const SmplEntry& tom3 = *rows.at("Tom 3 Direct");
    EXPECT_EQ(tom3.band_id, 3u);
    EXPECT_TRUE(tw6::lib::hitsort::readSortLock(tom3));
    for (const char* take : {"Tom 1", "Tom 2"}) {
        const SmplEntry& direct = *rows.at(std::string(take) + " Direct");
        const SmplEntry& room = *rows.at(std::string(take) + " Room A");
        EXPECT_EQ(room.direct_uid, direct.uid) << take;
        EXPECT_EQ(room.band_id.value_or(1), direct.band_id.value_or(1)) << take;
        EXPECT_EQ(tw6::fmt::readRoomLinks(direct), (std::array<std::uint64_t, 3>{room.uid, 0, 0})) << take;
    }
    EXPECT_EQ(rows.at("Tom 2 Room A")->band_id, 2u);

    // The saved library opens into the edit as it was left.
    ZovEditModel again;
    again.openFromModel(back);
    ASSERT_EQ(again.bands.size(), 3u);
    EXPECT_EQ(again.bands[0].name, "Ghost");
    EXPECT_EQ(again.bands[2].name, "Loud");
    EXPECT_EQ(again.channels[1].storedLevel, 0.25);
    EXPECT_EQ(again.bandPosition(again.liveChip(uidOf(again, "Tom 3 Direct"))->band), 2);
    EXPECT_TRUE(again.liveChip(uidOf(again, "Tom 3 Direct"))->sortLocked);
    EXPECT_EQ(again.liveCount, 5u);
    EXPECT_FALSE(again.bandRecordsIrregular);

    // A second save of the reopened library without edits changes no row.
    auto resaved = projectForSave(again, back);
    ASSERT_TRUE(resaved.ok());
    EXPECT_TRUE(pairRoomSamples(resaved.value(), again).empty());
    EXPECT_EQ(resaved->samples, back.samples);
    EXPECT_EQ(resaved->mtad.bands, back.mtad.bands);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
