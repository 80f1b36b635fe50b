// LegacyModelDataSource is a library held as a metadata model in memory: a
// legacy library converted on opening, whose audio stays in the legacy file
// at `path`, or a new library, which has no path and no audio on disk.
#pragma once

#include "editing/FileDataSource.h"
#include "editing/ZovEditDataSource.h"
#include "format/Zov6Model.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tw6::ui::zovedit::logic {

class LegacyModelDataSource final : public ZovEditDataSource {
public:
    // `model` must not be null.
    LegacyModelDataSource(std::shared_ptr<const fmt::Zov6Model> model, std::string path)
        : sharedModel(std::move(model)), libraryPath_(std::move(path)) {}

    const fmt::Zov6Model& model() const override { return *sharedModel; }
    std::span<const std::uint8_t> peakRow(std::uint32_t row) override { return peakRowOf(sharedModel->peak, row); }
    const std::string& path() const override { return libraryPath_; }

    std::shared_ptr<const fmt::Zov6Model> sharedModel;

private:
    std::string libraryPath_;
};

}  // namespace tw6::ui::zovedit::logic
