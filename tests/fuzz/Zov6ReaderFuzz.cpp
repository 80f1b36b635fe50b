// The zov 6 reader and the per-sample audio source over arbitrary bytes. A
// file that opens must hold a model that passes validation and a directory
// that stays inside the file, and must survive a rewrite of its metadata
// unchanged; a source that opens must serve every sample as declared: each
// read delivers what was asked up to the end and no more, integer audio stays
// within full scale, and float audio cannot hold more frames than its bytes.
#include "FuzzTarget.h"

#include "format/ModelValidation.h"
#include "format/Zov6Reader.h"
#include "format/Zov6SampleSource.h"
#include "format/Zov6Writer.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fmt = tw6::fmt;
using tw6::stream::TailStatus;

// Enough to cross a cached head into its tail in a few reads, few enough that
// a stream declaring billions of frames costs no more than a moment.
constexpr std::uint32_t kPieceFrames = 1500;
constexpr std::uint64_t kMostFramesRead = 1u << 15;

void checkOpenedFile(const fmt::Zov6File& file, std::size_t size, const std::string& path) {
    TW6_FUZZ_CHECK(file.size == size);
    TW6_FUZZ_CHECK(fmt::validateModel(file.model).ok());
    for (const fmt::ChunkInfo& chunk : file.chunks) {
        TW6_FUZZ_CHECK(chunk.offset <= size && chunk.length <= size - chunk.offset);
        TW6_FUZZ_CHECK(file.findChunk(chunk.type, chunk.uid) != nullptr);
    }
    // A library the reader accepts, written again with its own model, must
    // open again with that same model.
    const std::string rewritten = tw6::fuzz::scratchFile("rewritten.zov", {});
    if (fmt::rewriteMetadata(path, rewritten, file.model).ok()) {
        auto again = fmt::Zov6File::open(rewritten);
        TW6_FUZZ_CHECK(again.ok());
        TW6_FUZZ_CHECK(again->model == file.model);
    }
}

void checkSample(fmt::Zov6SampleSource& source, std::uint32_t sample, std::size_t size) {
    const std::uint64_t total = source.totalFrames(sample);
    const unsigned channels = source.channels(sample);
    const unsigned bits = source.bits(sample);
    TW6_FUZZ_CHECK(channels >= 1 && channels <= 8);
    TW6_FUZZ_CHECK(bits == 16 || bits == 24 || bits == 32);
    // Float audio is stored raw, so its frames are bounded by the file.
    if (bits == 32) TW6_FUZZ_CHECK(total <= size / (4ull * channels));

    std::vector<std::vector<float>> planes(channels, std::vector<float>(kPieceFrames));
    std::vector<float*> buffers;
    for (auto& plane : planes) buffers.push_back(plane.data());
    const std::uint64_t end = std::min(total, kMostFramesRead);
    for (std::uint64_t first = 0; first < end; first += kPieceFrames) {
        const auto read = source.read(sample, first, kPieceFrames, buffers);
        if (read.status == TailStatus::Failed) {
            TW6_FUZZ_CHECK(read.frames == 0 && !source.lastError().message.empty());
            return;
        }
        TW6_FUZZ_CHECK(read.status == TailStatus::Ok);
        TW6_FUZZ_CHECK(read.frames == std::min<std::uint64_t>(kPieceFrames, total - first));
        if (bits != 32) {
            for (const auto& plane : planes) {
                for (std::uint32_t i = 0; i < read.frames; ++i) TW6_FUZZ_CHECK(std::fabs(plane[i]) <= 1.0f);
            }
        }
    }
    TW6_FUZZ_CHECK(source.read(sample, total, 1, buffers).status == TailStatus::OutOfRange);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tw6::fuzz::scratchFile("input.zov", {data, size});
    auto file = fmt::Zov6File::open(path);
    if (!file) {
        TW6_FUZZ_CHECK(!file.error().message.empty());
        return 0;
    }
    checkOpenedFile(*file, size, path);

    auto source = fmt::Zov6SampleSource::open(path);
    if (!source) return 0;
    fmt::Zov6SampleSource& s = **source;
    TW6_FUZZ_CHECK(s.sampleCount() == file->model.samples.size());
    TW6_FUZZ_CHECK(s.file().model == file->model);
    for (std::uint32_t i = 0; i < s.sampleCount(); ++i) checkSample(s, i, size);
    const auto count = static_cast<std::uint32_t>(s.sampleCount());
    TW6_FUZZ_CHECK(s.totalFrames(count) == 0 && s.channels(count) == 0);
    float scratch = 0.0f;
    float* one[] = {&scratch};
    TW6_FUZZ_CHECK(s.read(count, 0, 1, one).status == TailStatus::OutOfRange);
    return 0;
}
