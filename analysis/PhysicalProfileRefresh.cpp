#include "analysis/PhysicalProfileRefresh.h"

#include "analysis/ArticulationMeasurement.h"
#include "analysis/BrowseSample.h"
#include "analysis/Fn.h"
#include "analysis/PhysicalProfileBlob.h"
#include "format/CborWriter.h"
#include "format/Zov6Reader.h"
#include "format/Zov6Writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <exception>
#include <new>
#include <set>

namespace tw6::lib {

namespace {

// Counts of one optional id per row, an absent id counting as 0, ascending.
template <typename Get>
fmt::SummHistogram histogram(const std::vector<fmt::SmplEntry>& rows, Get get) {
    std::map<std::uint64_t, std::uint64_t> counts;
    for (const auto& row : rows) ++counts[get(row).value_or(0)];
    return {counts.begin(), counts.end()};
}

// The distinct values of one optional field, ascending; absent ones skipped.
template <typename Get>
std::vector<std::uint64_t> distinct(const std::vector<fmt::SmplEntry>& rows, Get get) {
    std::set<std::uint64_t> values;
    for (const auto& row : rows)
        if (const auto v = get(row)) values.insert(*v);
    return {values.begin(), values.end()};
}

std::vector<std::uint8_t> physicalSummEntry(std::uint64_t entryCount) {
    fmt::CborWriter w;
    w.arrayHeader(2);
    w.uint(kPhysicalSummVersion);
    w.uint(entryCount);
    return std::move(w.out);
}

// The analysis audio of one row, read through the open library or from the
// payloads about to be written. A sample that cannot be read only loses its
// hit: it is not the refresh's place to judge audio the writer stores.
template <typename Source>
struct BrowseHitReader {
    Source source;
    const fmt::Zov6Model* model;

    fmt::Result<Pa6> operator()(std::size_t row) const {
        Pa6 hit;
        auto read = fmt::readBrowseSample(source, model->samples[row]);
        if (read.ok()) {
            hit.samples = std::move(read->samples);
            hit.rate = read->rate;
        }
        return fmt::Result<Pa6>::success(std::move(hit));
    }
};

// Measures the rows of `model` through `reader` and stores the profiles in it.
fmt::Result<fmt::Unit> measureAndStore(fmt::Zov6Model& model, const fmt::Zov6Model& measured, DrumType drumType,
                                       const HitReader& reader) {
    auto entries = measureArticulations(measured, drumType, reader);
    if (!entries.ok()) return entries.takeError();
    auto blob = encodeProfileBlob(entries.value());
    if (!blob.ok()) return blob.takeError();
    // What goes into the library must read back as it will be read.
    auto parsed = parseProfileBlob(blob.value());
    if (!parsed.ok()) return parsed.takeError();
    storePhysicalProfiles(model, std::move(blob.value()), entries->size());
    return fmt::ok();
}

// Removes the temporary unless it was renamed: every way out of the refresh
// after the temporary exists, a thrown one included, passes here.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (owned_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void own() { owned_ = true; }
    void release() { owned_ = false; }

private:
    std::string path_;
    bool owned_ = false;
};

fmt::Result<fmt::Unit> refresh(const std::string& path, DrumType drumType) {
    auto opened = fmt::Zov6File::open(path, fmt::Zov6ReaderPolicy{});
    if (!opened.ok()) return opened.takeError();
    // The open file stays alive, and unchanged, until the rename: the reader
    // reads through it.
    const fmt::Zov6File& file = opened.value();
    if (file.model.samples.empty()) return fmt::ok();

    const HitReader reader{tw6::fn::Fn<fmt::Result<Pa6>(std::size_t)>(
        BrowseHitReader<const fmt::Zov6File&>{file, &file.model})};
    fmt::Zov6Model model = file.model;
    TW6_TRY(measureAndStore(model, file.model, drumType, reader));

    TempFile temp(path + kPhysicalTempSuffix);
    // The rewrite creates the temporary new, and removes it itself when the
    // write fails, so a file already standing there (not ours) is left alone.
    TW6_TRY(fmt::rewriteMetadata(path, temp.path(), model, fmt::Zov6ReaderPolicy{}, fmt::TargetMode::CreateNew));
    temp.own();
    if (std::rename(temp.path().c_str(), path.c_str()) != 0)
        return fmt::Error(fmt::ErrorCode::WriteIo, fmt::errdetail::coded(8251));
    temp.release();
    return fmt::ok();
}

}  // namespace

void recomputeSummary(fmt::Zov6Model& model) {
    const auto& rows = model.samples;
    auto& s = model.summ;
    s.present = true;
    s.sample_count = rows.size();
    s.band_histogram = histogram(rows, [](const fmt::SmplEntry& r) { return r.band_id; });
    s.articulation_histogram = histogram(rows, [](const fmt::SmplEntry& r) { return r.articulation_id; });
    s.layer_histogram = histogram(rows, [](const fmt::SmplEntry& r) { return r.layer_id; });
    s.sample_rates = distinct(rows, [](const fmt::SmplEntry& r) { return r.rate; });
    s.bit_depths = distinct(rows, [](const fmt::SmplEntry& r) { return r.bits; });
    s.channel_counts = distinct(rows, [](const fmt::SmplEntry& r) { return r.channels; });
    s.total_frames = 0;
    for (const auto& row : rows) s.total_frames += row.frames.value_or(0);
}

void storePhysicalProfiles(fmt::Zov6Model& model, std::vector<std::uint8_t> blob, std::uint64_t entryCount) {
    std::erase_if(model.preserved, [](const fmt::PreservedChunk& c) { return c.type == kPhdmChunk; });
    fmt::PreservedChunk chunk;
    chunk.type = kPhdmChunk;
    chunk.flags = 0;  // ancillary: a reader that does not know it skips it
    chunk.length = blob.size();
    chunk.uid = 0;
    chunk.bytes = std::move(blob);
    chunk.afterAudio = true;
    model.preserved.push_back(std::move(chunk));

    recomputeSummary(model);
    auto& extras = model.summ.extras;
    auto value = physicalSummEntry(entryCount);
    const auto existing = std::find_if(extras.begin(), extras.end(),
                                       [](const fmt::RawKv& kv) { return kv.key == fmt::kSummKeyPhysicalProfiles; });
    if (existing != extras.end())
        existing->value = std::move(value);
    else
        extras.push_back(fmt::RawKv{fmt::kSummKeyPhysicalProfiles, std::move(value)});
}

fmt::Result<fmt::Unit> profileBeforeWrite(fmt::Zov6Model& model, std::span<const fmt::PayloadBlob> payloads,
                                          DrumType drumType) {
    if (model.samples.empty()) return fmt::ok();
    try {
        const HitReader reader{tw6::fn::Fn<fmt::Result<Pa6>(std::size_t)>(
            BrowseHitReader<std::span<const fmt::PayloadBlob>>{payloads, &model})};
        // Every row is measured before the profiles go in; storing them
        // touches only the summary and the ancillary chunks.
        return measureAndStore(model, model, drumType, reader);
    } catch (const std::bad_alloc&) {
        return fmt::Error(fmt::ErrorCode::AllocationFailed, "out of memory while measuring physical profiles");
    } catch (const std::exception& e) {
        return fmt::Error(fmt::ErrorCode::ModelInvalid, e.what());
    }
}

fmt::Result<fmt::Unit> refreshPhysicalProfiles(const std::string& path, DrumType drumType) {
    try {
        return refresh(path, drumType);
    } catch (const std::bad_alloc&) {
        return fmt::Error(fmt::ErrorCode::AllocationFailed, "out of memory while refreshing physical profiles");
    } catch (const std::exception& e) {
        // The analyses report their faults as results already; whatever else
        // is thrown still ends here, since no failure may leave the analysis.
        return fmt::Error(fmt::ErrorCode::ModelInvalid, e.what());
    }
}

}  // namespace tw6::lib
