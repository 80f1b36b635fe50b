/*
 * Opens a zov 6 library through the format reader and gives back either a source that owns the
 * open file or a failure the editor can show, and cuts single rows out of the flat table of stored
 * peaks.
 */
#include "editing/FileDataSource.h"

#include "format/AddressSpace.h"

namespace tw6::ui::zovedit::logic {

std::span<const std::uint8_t> peakRowOf(const fmt::PeakTable& peak, std::uint32_t row) {
    // Two bytes per point: with 100 points a row is 200 bytes wide, so row 3 is bytes 600 to 799
    // and the table must hold at least 800.
    const std::uint64_t width = 2 * std::uint64_t{peak.points_per_sample};
    // In 64 bits: row and width are both below 2^32, so the end cannot wrap.
    if (width == 0 || (std::uint64_t{row} + 1) * width > peak.rows.size()) return {};
    return std::span<const std::uint8_t>(peak.rows).subspan(static_cast<std::size_t>(row * width),
                                                           static_cast<std::size_t>(width));
}

fmt::Result<std::unique_ptr<FileDataSource>> FileDataSource::open(const std::string& path, ZovEditFailure& failure,
                                                                  const fmt::Zov6ReaderPolicy& policy) {
    auto opened = fmt::Zov6File::open(path, policy);
    if (!opened.ok()) {
        failure = {fmt::isOutOfMemory(opened.error()) ? kOutOfMemoryFailureCode : kOpenFailureCode,
                   opened.error().message};
        return opened.takeError();
    }
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<FileDataSource> source(new FileDataSource(std::move(opened.value()), path));
    return fmt::Result<std::unique_ptr<FileDataSource>>::success(std::move(source));
}

}  // namespace tw6::ui::zovedit::logic
