// FileDataSource is an opened zov 6 library as the editor holds it: the open
// file, whose decoded metadata fills the editable model and whose stored peak
// rows the editor draws, and the path its audio is decoded from.
#pragma once

#include "editing/ZovEditDataSource.h"
#include "editing/ZovEditFailure.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"
#include "format/Zov6Reader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tw6::ui::zovedit::logic {

// What an open that fails tells the editor: the library could not be opened,
// or memory ran out while it was read (the library may be fine).
inline constexpr std::uint16_t kOpenFailureCode = 3;
inline constexpr std::uint16_t kOutOfMemoryFailureCode = 4;

// The w = 2 x points-per-sample bytes of peak row `row`, or nothing when the
// table has no points or does not hold that whole row.
std::span<const std::uint8_t> peakRowOf(const fmt::PeakTable& peak, std::uint32_t row);

class FileDataSource final : public ZovEditDataSource {
public:
    // On failure `failure` becomes {3, the reader's message}, or {4, ...}
    // when memory ran out, and the result carries the reader's code and
    // message.
    static fmt::Result<std::unique_ptr<FileDataSource>> open(const std::string& path, ZovEditFailure& failure,
                                                             const fmt::Zov6ReaderPolicy& policy = {});

    const fmt::Zov6Model& model() const override { return file.model; }
    std::span<const std::uint8_t> peakRow(std::uint32_t row) override { return peakRowOf(file.model.peak, row); }
    const std::string& path() const override { return libraryPath_; }

    fmt::Zov6File file;  // owned; its descriptor stays open while the source lives

private:
    FileDataSource(fmt::Zov6File opened, std::string path)
        : file(std::move(opened)), libraryPath_(std::move(path)) {}

    std::string libraryPath_;
};

}  // namespace tw6::ui::zovedit::logic
