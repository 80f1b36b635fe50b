// Makers for editable-model tests: a data source over a metadata model held
// in memory, small builders of channel, articulation, group and sample
// records, and a history sink that keeps every command and can undo and redo
// them, as the desktop's undo manager and the recipe tool's session do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/ZovCmd.h"
#include "editing/ZovEditDataSource.h"
#include "editing/ZovEditModel.h"
#include "format/Zov6Model.h"

namespace tw6::test {

// The opened library as a model in memory, no file behind it.
class ModelDataSource final : public ui::zovedit::logic::ZovEditDataSource {
public:
    explicit ModelDataSource(fmt::Zov6Model model, std::string path = {})
        : model_(std::move(model)), path_(std::move(path)) {}
    const fmt::Zov6Model& model() const override { return model_; }
    std::span<const std::uint8_t> peakRow(std::uint32_t row) override;
    const std::string& path() const override { return path_; }

private:
    fmt::Zov6Model model_;
    std::string path_;
};

// Opens `model` into `edit` through a ModelDataSource.
void openModel(ui::zovedit::logic::ZovEditModel& edit, const fmt::Zov6Model& model);

fmt::LayerDef layerDef(std::uint64_t id, std::optional<std::string> name = {},
                       std::optional<std::uint64_t> kind = {});
fmt::ArticulationDef articulationDef(std::uint64_t id, std::optional<std::string> name = {});
// A group record; `impulse` goes into the record's extension entry.
fmt::DynamicsBand bandRecord(std::uint64_t id, std::optional<std::string> name = {},
                             std::optional<double> impulse = {});
// A sample row with a content hash made from the uid.
fmt::SmplEntry sampleRow(std::uint64_t uid, std::optional<std::uint64_t> layer, std::optional<std::uint64_t> art,
                         std::optional<std::uint64_t> band);

// A library of `samples` rows spread round-robin over `channels` channels
// (Direct, then rooms), `articulations` articulations and `groups` groups;
// uids run 1, 2, ...
fmt::Zov6Model spreadLibrary(std::size_t samples, std::size_t channels, std::size_t articulations, std::size_t groups);

// A usable measurement with a level (what an analysis run gives).
lib::hitsort::Measurement measured(double level);

// Keeps every performed command and undoes and redoes them in strict order.
class UndoSink final : public ui::zovedit::logic::ZovHistorySink {
public:
    bool performCmd(std::unique_ptr<ui::zovedit::logic::ZovCmd> cmd,
                    ui::zovedit::logic::ZovEditModel& model) override;
    // False when there is nothing to undo (or redo) or the command refused.
    bool undo(ui::zovedit::logic::ZovEditModel& model);
    bool redo(ui::zovedit::logic::ZovEditModel& model);
    std::size_t done() const { return done_.size(); }
    std::size_t undone() const { return undone_.size(); }
    const ui::zovedit::logic::ZovCmd* lastDone() const { return done_.empty() ? nullptr : done_.back().get(); }

private:
    std::vector<std::unique_ptr<ui::zovedit::logic::ZovCmd>> done_;
    std::vector<std::unique_ptr<ui::zovedit::logic::ZovCmd>> undone_;
};

}  // namespace tw6::test
