/*
 * Builds library records and whole metadata models in memory, opens them into an editable model,
 * and keeps a history of commands for tests. The record makers fill in plain fields, and
 * spreadLibrary joins them into a model that openModel can take. UndoSink holds performed commands
 * in one list and undone ones in another, and an undo or redo moves the newest from one to the
 * other.
 */
#include "support/EditModelFixtures.h"

#include "format/Definitions.h"

namespace tw6::test {

using ui::zovedit::logic::ZovCmd;
using ui::zovedit::logic::ZovEditModel;

std::span<const std::uint8_t> ModelDataSource::peakRow(std::uint32_t row) {
    const std::size_t width = 2 * static_cast<std::size_t>(model_.peak.points_per_sample);
    const std::size_t at = width * row;
    // A row takes two bytes a point, rows back to back: with 4 points, row 2 is bytes 16 to 23. A
    // width of zero or a row past the stored bytes gives an empty span.
    if (width == 0 || at + width > model_.peak.rows.size()) return {};
    return std::span<const std::uint8_t>(model_.peak.rows).subspan(at, width);
}

void openModel(ZovEditModel& edit, const fmt::Zov6Model& model) {
    ModelDataSource source(model);
    ui::zovedit::logic::ZovEditFailure failure;
    edit.openFromDataSource(source, failure);
}

fmt::LayerDef layerDef(std::uint64_t id, std::optional<std::string> name, std::optional<std::uint64_t> kind) {
    fmt::LayerDef d;
    d.id = id;
    d.name = std::move(name);
    d.kind = kind;
    return d;
}

fmt::ArticulationDef articulationDef(std::uint64_t id, std::optional<std::string> name) {
    fmt::ArticulationDef d;
    d.id = id;
    d.name = std::move(name);
    return d;
}

fmt::DynamicsBand bandRecord(std::uint64_t id, std::optional<std::string> name, std::optional<double> impulse) {
    fmt::DynamicsBand d;
    d.band = id;
    d.name = std::move(name);
    if (impulse) d.extras.push_back(fmt::makeGroupImpulseKv(*impulse));
    return d;
}

fmt::SmplEntry sampleRow(std::uint64_t uid, std::optional<std::uint64_t> layer, std::optional<std::uint64_t> art,
                         std::optional<std::uint64_t> band) {
    fmt::SmplEntry row;
    row.uid = uid;
    row.audi_uid = uid;
    row.layer_id = layer;
    row.articulation_id = art;
    row.band_id = band;
    fmt::Hash128 h{};
    // The uid's eight bytes repeat, lowest first, each mixed with its own index: uid 1 gives 1, 1,
    // 2, 3 and so on, and 9 at byte 8. The first eight bytes alone make the hashes of different
    // uids differ.
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(uid >> (8 * (i % 8))) ^ static_cast<std::uint8_t>(i);
    row.plain_hash = h;
    row.rate = 48000;
    row.bits = 24;
    row.channels = 1;
    row.frames = 4800;
    return row;
}

fmt::Zov6Model spreadLibrary(std::size_t samples, std::size_t channels, std::size_t articulations, std::size_t groups) {
    fmt::Zov6Model m;
    m.mtad.name = "Spread";
    for (std::size_t c = 0; c < channels; ++c) {
        m.mtad.layers.push_back(layerDef(c + 1, c == 0 ? "Direct" : "Room " + std::string(1, char('A' + c - 1)), c));
    }
    for (std::size_t a = 0; a < articulations; ++a) m.mtad.articulations.push_back(articulationDef(a + 1, "Art" + std::to_string(a + 1)));
    for (std::size_t g = 0; g < groups; ++g) m.mtad.bands.push_back(bandRecord(g + 1, "Dynamic " + std::to_string(g + 1)));
    m.samples.reserve(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // Channels turn fastest, then articulations, then groups: with 2, 3 and 2 of them, i = 7
        // gets channel 2, articulation 1, group 2. All three counts must be at least 1 when there
        // are samples, as each divides here.
        m.samples.push_back(sampleRow(i + 1, i % channels + 1, (i / channels) % articulations + 1,
                                      (i / (channels * articulations)) % groups + 1));
    }
    m.mtad.next_uid = samples + 1;
    return m;
}

lib::hitsort::Measurement measured(double level) {
    lib::hitsort::Measurement m;
    m.ok = true;
    m.hasValue = true;
    m.level = level;
    m.window10Db = m.window25Db = m.window50Db = level;
    return m;
}

bool UndoSink::performCmd(std::unique_ptr<ZovCmd> cmd, ZovEditModel& model) {
    if (!cmd || !cmd->perform(model)) return false;
    done_.push_back(std::move(cmd));
    // A new command ends the redo line, whose commands followed on from a state now left. A
    // refused command is dropped before this and leaves both lists as they were.
    undone_.clear();
    return true;
}

bool UndoSink::undo(ZovEditModel& model) {
    if (done_.empty()) return false;
    auto cmd = std::move(done_.back());
    done_.pop_back();
    const bool ok = cmd->undo(model);
    undone_.push_back(std::move(cmd));
    return ok;
}

bool UndoSink::redo(ZovEditModel& model) {
    if (undone_.empty()) return false;
    auto cmd = std::move(undone_.back());
    undone_.pop_back();
    const bool ok = cmd->perform(model);
    done_.push_back(std::move(cmd));
    return ok;
}

}  // namespace tw6::test
