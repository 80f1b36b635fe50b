#include "editing/ImportBatch.h"

#include "editing/SamplePreparation.h"
#include "format/Checksums.h"
#include "format/FirstFailureRun.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

namespace tw6::maker {

namespace {

using core::usertext::MakerFileFailure;

// A file's own work: the read and the preparation. The outcome tells a
// cancel apart from a failure through `cancelled`. Throws std::bad_alloc
// when memory runs out.
void readAndPrepare(const std::string& path, const ImportBatchInputs& inputs,
                    const lib::hitsort::CancelCheck& cancelCheck, DecodeWorkspace& workspace,
                    ImportFileOutcome& outcome, bool& cancelled) {
    const auto cancelSeen = [&inputs] { return inputs.cancel != nullptr && inputs.cancel->load(); };
    if (cancelSeen()) {
        cancelled = true;
        return;
    }
    MakerFileFailure kind = MakerFileFailure::Unreadable;
    auto decoded =
        inputs.read ? inputs.read(path, kind, workspace) : fmt::Result<Sample>(fmt::ErrorCode::ModelInvalid, "");
    if (!decoded.ok() && kind == MakerFileFailure::ReadFailed) outcome.readError = decoded.error().message;
    if (decoded.ok()) {
        auto prepared = prepareSample(std::move(decoded.value()), inputs.settings, cancelCheck, &kind);
        if (prepared.ok()) {
            outcome.state = ImportFileState::Prepared;
            outcome.sample = std::move(prepared.value());
            // The library hashes every added recording; here it is done on
            // this file's worker rather than one by one as they are added.
            const std::vector<float>& pcm = outcome.sample.pcm;
            outcome.sample.plainHash = fmt::blake2b128(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * sizeof(float)));
        }
    }
    // A cancel seen now drops this file too, whatever became of it.
    if (cancelSeen()) {
        cancelled = true;
        outcome.sample = Sample{};
        return;
    }
    if (outcome.state != ImportFileState::Prepared) {
        outcome.state = ImportFileState::Failed;
        outcome.failure = kind;
    }
}

}  // namespace

ImportBatch prepareImportBatch(const std::vector<std::string>& paths, const ImportBatchInputs& inputs) {
    ImportBatch batch;
    const std::size_t count = paths.size();
    batch.files.resize(count);

    // The name and key checks are cheap and decide which files are read at
    // all: they run first, in order. A key met once stays met, so a second
    // naming of a file is refused even when the first one fails below.
    std::vector<bool> toRead(count, false);
    std::set<std::string> batchKeys;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = paths[i];
        if (!inputs.isAudio || !inputs.isAudio(path)) {
            batch.files[i].state = ImportFileState::NotAudio;
            continue;
        }
        const std::string key = inputs.keyOf ? inputs.keyOf(path) : path;
        if (!batchKeys.insert(key).second || inputs.liveKeys.count(key) != 0) {
            batch.files[i].state = ImportFileState::AlreadyImported;
            continue;
        }
        toRead[i] = true;
    }

    const lib::hitsort::CancelCheck cancelCheck = [&inputs] {
        return inputs.cancel != nullptr && inputs.cancel->load();
    };
    // One workspace per worker, made before any starts and used by that
    // worker alone: its decode planes serve file after file.
    const std::size_t workers = std::max<std::size_t>(1, inputs.workers);
    std::vector<DecodeWorkspace> workspaces(workers);
    std::vector<char> cancelled(count, 0);
    std::vector<char> ranOut(count, 0);
    bool outOfMemory = false;
    std::uint64_t batchBytes = 0;
    std::size_t kept = count;
    const std::size_t accepted = fmt::runAcceptingInOrder(
        count, workers,
        [&](std::size_t i, std::size_t worker) {
            if (!toRead[i]) return;
            bool seen = false;
            try {
                readAndPrepare(paths[i], inputs, cancelCheck, workspaces[worker], batch.files[i], seen);
            } catch (const std::bad_alloc&) {
                batch.files[i] = ImportFileOutcome{};
                ranOut[i] = 1;
            }
            cancelled[i] = seen ? 1 : 0;
        },
        [&](std::size_t i) {
            ImportFileOutcome& outcome = batch.files[i];
            // A loop would have stopped at this file: so does the walk.
            if (ranOut[i]) {
                outOfMemory = true;
                return false;
            }
            if (cancelled[i]) {
                batch.cancelled = true;
                kept = i;
                return false;
            }
            if (outcome.state == ImportFileState::Prepared) {
                batchBytes += static_cast<std::uint64_t>(outcome.sample.pcm.size()) * sizeof(float);
                if (batchBytes > inputs.maxBatchBytes) {
                    outcome = ImportFileOutcome{};
                    outcome.state = ImportFileState::OverBatch;
                    kept = i + 1;
                    return false;
                }
            }
            if ((outcome.state == ImportFileState::Prepared || outcome.state == ImportFileState::Failed) &&
                inputs.fileDone)
                inputs.fileDone();
            return true;
        });
    (void)accepted;
    // Every worker has stopped; the samples prepared are freed as this unwinds.
    if (outOfMemory) throw std::bad_alloc();
    // Files past the stop may have been read ahead; they are dropped.
    batch.files.resize(kept);
    return batch;
}

}  // namespace tw6::maker
