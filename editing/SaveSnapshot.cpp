#include "editing/SaveSnapshot.h"

#include "analysis/HitMeasurement.h"
#include "editing/AudioValues.h"
#include "editing/FailureTexts.h"
#include "editing/RoomPairing.h"
#include "editing/SaveProjection.h"
#include "editing/ScratchFiles.h"
#include "editing/ZovEditModel.h"
#include "editing/ZovEditViewModel.h"
#include "format/AudioArena.h"
#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/Container.h"
#include "format/FirstFailureRun.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <utility>

namespace tw6::maker {

namespace {

using core::usertext::MakerSaveFailure;
using fmt::ErrorCode;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;
using ui::zovedit::logic::ZovEditViewModel;

constexpr const char* kCustomChannelText =
    "ZOV Rudod supports Direct and Room A, B and C. This file contains a custom channel.";
constexpr const char* kNoSamplesText = "Import samples before saving the zov.";

// Channel kinds a saved library may hold: Direct and Room A to C.
constexpr int kLastSavableKind = 3;

// A peak byte's full scale: -127 to 127 stand for -1.0 to 1.0.
constexpr double kPeakScale = 127.0;
constexpr std::int8_t kPeakFloor = -127;

// Everything a row takes from its audio, computed while that audio is at
// hand, so that only one sample's floats are held at a time. A payload that
// could not be built keeps its error until the row's turn comes, so the
// order in which failures are found does not depend on when the audio was
// read.
struct RowAudio {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    double peak = 0.0;
    double rms = 0.0;
    fmt::Hash128 plainHash{};
    std::optional<fmt::PayloadBlob> payload;
    fmt::Error payloadError;
    std::vector<std::uint8_t> peakRow;
};

std::int8_t peakByte(double v) {
    if (v < -1.0) return kPeakFloor;
    return static_cast<std::int8_t>(std::lround(std::min(v, 1.0) * kPeakScale));
}

// The smallest and largest of `values`, each starting from 0.0 as the peak
// picture wants. Four running pairs break the chain of dependent
// comparisons; minimum and maximum do not depend on the order in which
// values are met (a NaN never wins a comparison), so the result is the one a
// single pass gives.
std::pair<double, double> rangeOf(std::span<const float> values) {
    double lo[4] = {0.0, 0.0, 0.0, 0.0}, hi[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= values.size(); i += 4)
        for (int k = 0; k < 4; ++k) {
            const double v = values[i + k];
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    for (; i < values.size(); ++i) {
        const double v = values[i];
        lo[0] = std::min(lo[0], v);
        hi[0] = std::max(hi[0], v);
    }
    return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
            std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
}

// The min and max bytes of `points` equal slices of the audio; each slice
// covers at least one frame, so neighbouring slices of a short sample share
// frames. Minimum and maximum start from 0.0: a byte pair always spans zero.
std::vector<std::uint8_t> peakRowOf(std::span<const float> values, std::uint64_t channels, std::uint64_t frames,
                                    std::uint64_t points) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(points) * 2, 0);
    // frames * i / points without overflow: frames = q * points + r.
    const std::uint64_t q = frames / points, r = frames % points;
    const auto boundary = [&](std::uint64_t i) { return q * i + r * i / points; };
    for (std::uint64_t i = 0; i < points; ++i) {
        const std::uint64_t start = boundary(i);
        std::uint64_t end = std::max(boundary(i + 1), start + 1);
        end = std::min(end, frames);
        // Interleaved frames [start, end) are one run of values.
        const std::size_t first = start < end ? static_cast<std::size_t>(start * channels) : 0;
        const std::size_t count = start < end ? static_cast<std::size_t>((end - start) * channels) : 0;
        const auto [lo, hi] = rangeOf(values.subspan(first, count));
        row[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(peakByte(lo));
        row[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(peakByte(hi));
    }
    return row;
}

using HeldAudio = std::shared_ptr<const ZovEditViewModel::AddedPcm>;

// The plain hash of held audio as its payload head already records it, when
// the edit keeps a payload whose codec bytes are exactly that audio.
std::optional<fmt::Hash128> recordedHash(const fmt::PayloadBlob* held, const HeldAudio& audio) {
    if (held == nullptr || held->shared.owner.get() != audio.get() || held->bytes.size() != fmt::kAudiHeadBytes ||
        held->shared.bytes.data() != reinterpret_cast<const std::uint8_t*>(audio->samples.data()) ||
        held->shared.bytes.size() != audio->samples.size() * sizeof(float))
        return std::nullopt;
    auto head = fmt::parseAudiHead(held->bytes);
    if (!head.ok()) return std::nullopt;
    return head.value().plain_hash;
}

// The audio of one row as the save finds it: floats held by `owner`, which
// the payload shares rather than copies.
struct RowFloats {
    std::span<const float> samples;
    std::uint32_t channels = 1;
    std::uint32_t rate = 44100;
    std::shared_ptr<const void> owner;
    // Read from a library: the chunk they came from and its payload head.
    const lib::FloatsRead* read = nullptr;
};

// The payload's codec bytes are the row's floats, shared. `knownHash`, when
// given, is the plain hash of those floats, taken as they were read.
RowAudio describeAudio(std::uint64_t uid, const RowFloats& audio, std::uint64_t points,
                       const std::optional<fmt::Hash128>& knownHash) {
    RowAudio out;
    out.channels = audio.channels;
    out.rate = audio.rate;
    const std::size_t count = audio.samples.size();
    out.frames = audio.channels == 0 ? 0 : count / audio.channels;
    // The sum of squares keeps its order (rounding depends on it); the peak
    // does not, and is taken by rangeOf.
    double sum = 0.0;
    for (const float v : audio.samples) {
        const double d = v;
        sum += d * d;
    }
    const auto [lo, hi] = rangeOf(audio.samples);
    out.peak = std::max(hi, -lo);  // hi first: an all-zero sample peaks at +0.0, not -0.0
    out.rms = count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));

    // Floats are stored little-endian; this system runs on little-endian
    // machines only, so their memory image is the stored form.
    static_assert(std::endian::native == std::endian::little);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(audio.samples.data()),
                                              count * sizeof(float));
    out.plainHash = knownHash ? *knownHash : fmt::blake2b128(bytes);

    fmt::AudiHead head;
    head.codec = fmt::kCodecRawPcm;
    head.bits = 32;
    head.sample_rate = audio.rate;
    head.channels = audio.channels > 0xFFFF ? 0 : static_cast<std::uint16_t>(audio.channels);
    head.role = fmt::kRoleWhole;
    head.flags = fmt::kAudiFlagDefined;
    head.first_frame = 0;
    head.frames = out.frames;
    head.plain_bytes = bytes.size();
    head.plain_hash = out.plainHash;
    head.reserved = 0;
    head.max_blocksize = 0;
    auto built = fmt::buildAudiHead(head, bytes);
    if (built.ok()) {
        fmt::PayloadBlob blob = ZovEditViewModel::sharedFloatPayload(uid, audio.owner, audio.samples, built.value());
        // Read from a chunk of the very bytes the save writes (the same head,
        // so the same audio, under the same uid): that chunk's proven digests
        // are this one's.
        if (audio.read != nullptr && audio.read->chunk.type == fmt::chunk::kAudi && audio.read->chunk.uid == uid &&
            std::equal(built.value().begin(), built.value().end(), audio.read->head.begin(), audio.read->head.end()))
            blob.known = fmt::KnownDigests{audio.read->chunk.type,
                                           audio.read->chunk.flags,
                                           uid,
                                           blob.bytes,
                                           bytes.data(),
                                           bytes.size(),
                                           {audio.read->chunk.crc32c, audio.read->chunk.hash}};
        out.payload = std::move(blob);
    } else {
        out.payloadError = built.takeError();
    }
    if (points != 0) out.peakRow = peakRowOf(audio.samples, audio.channels, out.frames, points);
    return out;
}

fmt::Result<Export> fail(MakerSaveFailure* failure, MakerSaveFailure kind, fmt::Error error) {
    if (failure) *failure = kind;
    return error;
}

// The level a channel is saved with when its definition names none.
double defaultLevel(const ZovEditModel::NamedDef& def) {
    if (def.editedLevel) return *def.editedLevel;
    if (def.sourceIndex < 0) return 1.0;
    return def.storedLevel.value_or(1.0);
}

}  // namespace

fmt::Result<fmt::Zov6Model> savedModel(const ZovEditViewModel& viewModel, const std::string& name) {
    const fmt::Zov6Model empty;
    const auto* source = viewModel.source();
    auto projected = ui::zovedit::logic::projectForSave(viewModel.model, source ? source->model() : empty);
    if (!projected.ok()) return projected;
    projected.value().mtad.name = name;
    projected.value().mtad.creator = kSavedCreator;
    return projected;
}

fmt::Result<SnapshotPlan> planSnapshot(const ZovEditViewModel& viewModel, const std::string& name,
                                       MakerSaveFailure* failure) {
    using Planned = fmt::Result<SnapshotPlan>;
    const auto refuse = [failure](MakerSaveFailure kind, fmt::Error error) -> Planned {
        if (failure) *failure = kind;
        return error;
    };
    const ZovEditModel& edit = viewModel.model;
    auto projected = savedModel(viewModel, name);
    if (!projected.ok()) return refuse(MakerSaveFailure::NotSaved, projected.takeError());
    SnapshotPlan plan;
    plan.out.model = std::move(projected.value());
    fmt::Zov6Model& model = plan.out.model;

    std::erase_if(model.samples, [&](const fmt::SmplEntry& row) { return edit.liveChip(row.uid) == nullptr; });
    if (model.samples.empty())
        return refuse(MakerSaveFailure::NoSamples, {ErrorCode::ModelInvalid, kNoSamplesText});

    // The peak rows and the summary describe the audio and are made afresh;
    // a kept description chunk would describe the library as it was.
    model.peak.rows.clear();
    model.summ = fmt::SummData{};
    std::erase_if(model.preserved, [](const fmt::PreservedChunk& c) { return c.type == fmt::chunk::kDesc; });

    // Where each row's audio comes from; it is read by finishSnapshot. Audio
    // the edit holds is handed on shared, with the payload kept beside it.
    std::vector<std::uint64_t> uids;
    uids.reserve(model.samples.size());
    for (const fmt::SmplEntry& row : model.samples) uids.push_back(row.uid);
    plan.origins = viewModel.audioOrigins(uids);
    std::map<std::uint64_t, const fmt::PayloadBlob*> heldPayloads;
    for (const fmt::PayloadBlob& blob : viewModel.addedPayloads) heldPayloads[blob.uid] = &blob;
    plan.heldPayloads.resize(model.samples.size());
    for (std::size_t i = 0; i < model.samples.size(); ++i) {
        fmt::SmplEntry& row = model.samples[i];
        if (plan.origins[i].ok() && plan.origins[i]->held) {
            if (const auto held = heldPayloads.find(row.uid); held != heldPayloads.end())
                plan.heldPayloads[i] = *held->second;
        }
        row.audt_uid.reset();
        row.head_frames.reset();
        row.audi_uid = row.uid;
    }

    // The channels are checked now, but a failure here counts only once
    // every row's audio has been read: unreadable audio is found first.
    const std::vector<int> kinds = edit.channelKinds(true);
    std::map<std::uint64_t, std::pair<int, double>> channelById;
    for (std::size_t i = 0; i < edit.channels.size(); ++i) {
        const int kind = i < kinds.size() ? kinds[i] : -1;
        channelById[edit.channels[i].id] = {kind, defaultLevel(edit.channels[i])};
    }
    for (fmt::LayerDef& def : model.mtad.layers) {
        const auto it = channelById.find(def.id);
        if (it == channelById.end()) {
            plan.afterAudio = SnapshotPlan::Failure{
                MakerSaveFailure::NotSaved,
                {ErrorCode::ModelInvalid, "channel " + std::to_string(def.id) + " is not in the edit"}};
            return Planned::success(std::move(plan));
        }
        const int kind = it->second.first;
        if (kind < 0 || kind > kLastSavableKind) {
            plan.afterAudio =
                SnapshotPlan::Failure{MakerSaveFailure::CustomChannel, {ErrorCode::ModelInvalid, kCustomChannelText}};
            return Planned::success(std::move(plan));
        }
        def.kind = static_cast<std::uint64_t>(kind);
        if (!def.level) def.level = it->second.second;
    }

    plan.out.notes = ui::zovedit::logic::pairRoomSamples(model, edit);

    plan.sampleStates.reserve(model.samples.size());
    for (const fmt::SmplEntry& row : model.samples) {
        const ZChip* chip = edit.liveChip(row.uid);
        plan.sampleStates.push_back({chip->measurement, chip->sortLocked});
    }
    return Planned::success(std::move(plan));
}

bool SnapshotPlan::readsLibraryFile() const {
    for (const auto& origin : origins) {
        if (!origin.ok()) return false;  // the save fails here, before any later row is read
        if (!origin->held) return true;
    }
    return false;
}

fmt::Result<Export> finishSnapshot(SnapshotPlan plan, MakerSaveFailure* failure, std::uint64_t* unreadableSample,
                                   std::atomic<int>* progress, std::size_t workers) {
    Export& out = plan.out;
    fmt::Zov6Model& model = out.model;
    const std::size_t count = model.samples.size();
    const std::uint64_t points = model.peak.points_per_sample;

    // The library file is opened and checked once for every row read from
    // it (each path once), and only up to the first row that fails anyway.
    std::map<std::string, std::unique_ptr<lib::SourceAudioReader>> readers;
    for (const auto& origin : plan.origins) {
        if (!origin.ok()) break;
        // A working copy of this process's own is mapped: its audio is then
        // lent from the file cache rather than copied into fresh memory.
        if (!origin->held && readers.count(origin->path) == 0)
            readers.emplace(origin->path, std::make_unique<lib::SourceAudioReader>(
                                              origin->path, isRememberedScratchFile(origin->path)
                                                                ? lib::SourceAudioReader::Access::Map
                                                                : lib::SourceAudioReader::Access::Read));
    }

    // The floats read (not lent) from library files, all held until the save
    // is written: in one arena, backed by a few large pages rather than many
    // small ones.
    const auto arena = std::make_shared<fmt::AudioArena>();
    // Every row's audio is read and described on all cores; the first row in
    // order whose audio fails is the one reported, as one by one.
    std::vector<RowAudio> audio(count);
    // A failure that names its sample: unreadable audio, or audio that holds
    // values no save can store.
    struct RowFailure {
        MakerSaveFailure kind;
        fmt::Error error;
        bool namesSample = true;
    };
    std::vector<std::optional<RowFailure>> rowFailure(count);
    const std::size_t failed = fmt::runUntilFirstFailure(count, workers, [&](std::size_t i, std::size_t) {
        try {
            const auto& origin = plan.origins[i];
            if (!origin.ok()) {
                rowFailure[i].emplace(RowFailure{MakerSaveFailure::AudioUnreadable, origin.error()});
                return false;
            }
            RowFloats floats;
            std::optional<fmt::Hash128> knownHash;
            std::optional<lib::FloatsRead> read;
            if (const HeldAudio& held = origin->held) {
                floats = {held->samples, held->channels, held->rate, held};
                knownHash = recordedHash(plan.heldPayloads[i] ? &*plan.heldPayloads[i] : nullptr, held);
            } else {
                const lib::SourceAudioReader& reader = *readers.at(origin->path);
                const auto fromArena = [&](std::size_t n) -> float* {
                    if (n > std::numeric_limits<std::size_t>::max() / sizeof(float)) return nullptr;
                    return static_cast<float*>(arena->allocate(n * sizeof(float)));
                };
                if ((read = reader.readFloatsInto(origin->sampleNumber, fromArena))) {
                    std::shared_ptr<const void> owner = read->lentBy;
                    if (!owner) owner = arena;
                    floats = {read->samples, read->channels, read->rate, std::move(owner), &*read};
                    knownHash = read->samplesHash;
                } else {
                    auto decoded = reader.decode(origin->sampleNumber);
                    if (!decoded.ok()) {
                        // Memory that ran out says nothing about the sample:
                        // the save fails as one that could not be built.
                        if (decoded.error().code == ErrorCode::AllocationFailed)
                            rowFailure[i].emplace(RowFailure{MakerSaveFailure::NotSaved, decoded.takeError(), false});
                        else
                            rowFailure[i].emplace(RowFailure{MakerSaveFailure::AudioUnreadable, decoded.takeError()});
                        return false;
                    }
                    auto own = std::make_shared<ZovEditViewModel::AddedPcm>();
                    own->samples = std::move(decoded.value().samples);
                    own->channels = decoded.value().channels;
                    own->rate = decoded.value().rate;
                    floats = {own->samples, own->channels, own->rate, own};
                }
            }
            // Such audio came in before it was refused where audio enters, or
            // from another program's file: the save would fail later in the
            // profile measurement without saying which sample or why.
            if (const AudioValueFault fault = audioValueFault(floats.samples); fault != AudioValueFault::None) {
                const fmt::SmplEntry& row = model.samples[i];
                rowFailure[i].emplace(RowFailure{
                    MakerSaveFailure::NotSaved,
                    {ErrorCode::ModelInvalid,
                     core::usertext::makerSampleNotStorableText(row.name.value_or(std::string()), row.uid,
                                                                fault == AudioValueFault::NotFinite)}});
                return false;
            }
            audio[i] = describeAudio(model.samples[i].uid, floats, points, knownHash);
        } catch (const std::bad_alloc&) {
            // Nothing may be allocated here, where memory has just run out:
            // the message is added once the workers are done.
            rowFailure[i].emplace(RowFailure{MakerSaveFailure::NotSaved, fmt::Error{ErrorCode::AllocationFailed, ""},
                                             false});
            return false;
        }
        if (progress != nullptr) progress->fetch_add(1, std::memory_order_relaxed);
        return true;
    });
    readers.clear();
    if (failed < count) {
        RowFailure& row = *rowFailure[failed];
        if (row.error.code == ErrorCode::AllocationFailed && row.error.message.empty())
            row.error.message = "not enough memory to build the save";
        if (row.namesSample && unreadableSample != nullptr) *unreadableSample = model.samples[failed].uid;
        return fail(failure, row.kind, std::move(row.error));
    }
    if (plan.afterAudio) return fail(failure, plan.afterAudio->kind, std::move(plan.afterAudio->error));

    out.payloads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        fmt::SmplEntry& row = model.samples[i];
        RowAudio& a = audio[i];
        row.rate = a.rate;
        row.bits = 32;
        row.channels = a.channels;
        row.frames = a.frames;
        row.codec = fmt::kCodecRawPcm;
        row.peak = a.peak;
        row.rms = a.rms;
        row.plain_hash = a.plainHash;
        // Only now: the stored measurement names the audio facts and hash it
        // belongs to, and a reopen trusts it only while they are the row's.
        lib::hitsort::writeMeasurement(row, plan.sampleStates[i].measurement);
        lib::hitsort::writeSortLock(row, plan.sampleStates[i].sortLocked);
        if (!a.payload) return fail(failure, MakerSaveFailure::NotSaved, std::move(a.payloadError));
        out.payloads.push_back(std::move(*a.payload));
        a.payload.reset();
        model.peak.rows.insert(model.peak.rows.end(), a.peakRow.begin(), a.peakRow.end());
        a.peakRow = {};
    }
    return fmt::Result<Export>::success(std::move(out));
}

fmt::Result<Export> snapshot(const ZovEditViewModel& viewModel, const std::string& name, MakerSaveFailure* failure,
                             std::uint64_t* unreadableSample) {
    auto plan = planSnapshot(viewModel, name, failure);
    if (!plan.ok()) return plan.takeError();
    return finishSnapshot(std::move(plan.value()), failure, unreadableSample);
}

}  // namespace tw6::maker
