/*
 * Builds the sample library that the tool's tests open, both as a model in memory and as a file,
 * and a small legacy file beside it. toolLibrary starts from the shape in toolShape, fills in the
 * layers, articulations and bands, then points each sample row at them by id. The model and the
 * zov 6 file come from that same function, so a test can compare what the tool did to the file
 * with the model.
 */
#include "support/ToolLibraries.h"

#include "format/Definitions.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

namespace tw6::test {

namespace {

LibraryLayout toolShape() {
    LibraryLayout shape;
    shape.samples = 4;
    shape.rate = 44100;
    shape.frames = 4410;
    return shape;
}

fmt::DynamicsBand band(std::uint64_t id, std::optional<std::string> name, double lower, double upper,
                       double impulse) {
    fmt::DynamicsBand b;
    b.band = id;
    b.name = std::move(name);
    b.lower = lower;
    b.upper = upper;
    // The impulse has no field set here; it travels as a key-value entry in the band's extras.
    b.extras.push_back(fmt::makeGroupImpulseKv(impulse));
    return b;
}

BuiltLibrary toolLibrary() {
    BuiltLibrary lib = makeLibrary(toolShape());
    auto& mtad = lib.model.mtad;
    mtad.collection = "Studio Kits";
    mtad.description = "Dry.";
    fmt::LayerDef direct;
    direct.id = 1;
    direct.name = "Direct";
    direct.kind = 0;
    direct.level = 1.0;
    fmt::LayerDef room;
    room.id = 2;
    room.name = "Room A";
    room.kind = 1;
    room.level = 0.5;
    mtad.layers = {direct, room};
    fmt::ArticulationDef center;
    center.id = 1;
    center.name = "CENTER";
    fmt::ArticulationDef edge;
    edge.id = 2;
    edge.name = "EDGE";
    mtad.articulations = {center, edge};
    // Neighbouring bands use the same quotient as upper and lower bound, so 41/127 and 86/127 meet
    // exactly, with no gap from rounding.
    mtad.bands = {band(1, "Soft", 0.0, 41 / 127.0, 0.15), band(2, std::nullopt, 41 / 127.0, 86 / 127.0, 0.5),
                  band(3, "Loud", 86 / 127.0, 1.0, 0.85)};
    struct Place {
        std::uint64_t layer, art, band;
        bool mute, solo;
    };
    // Row i takes entry i, so this table needs at least as many entries as toolShape asks for
    // samples, now four.
    const Place places[] = {{1, 1, 1, false, false}, {1, 2, 2, true, false}, {2, 1, 3, false, true},
                            {1, 1, 2, false, false}};
    for (std::size_t i = 0; i < lib.model.samples.size(); ++i) {
        auto& row = lib.model.samples[i];
        row.layer_id = places[i].layer;
        row.articulation_id = places[i].art;
        row.band_id = places[i].band;
        row.mute = places[i].mute;
        row.solo = places[i].solo;
    }
    return lib;
}

}  // namespace

fmt::Zov6Model toolLibraryModel() { return toolLibrary().model; }

void writeToolLibrary(const std::string& path) { writeFile(path, writeLibrary(toolLibrary())); }

void writeLegacyToolLibrary(const std::string& path) {
    LegacyFileLayout fileLayout;
    fileLayout.version = kV35;
    fileLayout.instrumentName = "Old Kit";
    fileLayout.slots = {legacySlot(16, 1, 480, 1), legacySlot(16, 1, 480, 2)};
    fileLayout.slots[0].name = "old 1";
    fileLayout.slots[1].name = "old 2";
    const LegacyBytes bytes = buildLegacyFile(fileLayout);
    writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

}  // namespace tw6::test
