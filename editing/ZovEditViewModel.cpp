/*
 * Opens one library at a time for editing and finds the audio each of its samples plays. An open
 * drops the previous source and all held audio, installs a file or legacy source and fills the
 * model from it. Audio is then looked up in a fixed order: heldPcm searches the replaced versions
 * and the added audio, audioOrigin falls back to a row of the file on disk, and samplePcm copies
 * or decodes what was found. An added sample's floats exist once, in a shared buffer that its
 * command, its payload and addedPcm all refer to.
 */
#include "editing/ZovEditViewModel.h"

#include "editing/SampleEdits.h"
#include "format/AudioPayload.h"
#include "format/Container.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace tw6::ui::zovedit::logic {

using fmt::ErrorCode;

namespace {

constexpr const char* kLegacyUnavailable = "legacy conversion unavailable for this zov";

// A full copy, because held audio is shared read-only while the caller of samplePcm gets a buffer
// of its own.
lib::DecodedHit copyOf(const ZovEditViewModel::AddedPcm& pcm) {
    lib::DecodedHit hit;
    hit.samples = pcm.samples;
    hit.channels = pcm.channels;
    hit.rate = pcm.rate;
    return hit;
}

// The bytes of interleaved floats as a raw payload stores them. Floats are
// stored little-endian; this system runs on little-endian machines only, so
// their memory image is the stored form.
std::span<const std::uint8_t> floatBytes(std::span<const float> samples) {
    static_assert(std::endian::native == std::endian::little);
    // A view, not a copy: it is valid only while the floats stay where they are.
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * sizeof(float)};
}

// The head of the raw payload of those floats and their plain hash, or
// nothing when the head is refused.
struct FloatHead {
    std::array<std::uint8_t, fmt::kAudiHeadBytes> bytes{};
    fmt::Hash128 plainHash{};
};

// `knownHash`, when given, is the plain hash the caller measured already.
std::optional<FloatHead> floatHead(const std::vector<float>& samples, int channels, int rate,
                                   const std::optional<fmt::Hash128>& knownHash = std::nullopt) {
    // A channel count below 1 has no frames to count; refused like any head
    // the payload rules refuse.
    if (channels < 1 || rate < 1) return std::nullopt;
    const auto raw = floatBytes(samples);
    fmt::AudiHead head;
    head.codec = fmt::kCodecRawPcm;
    head.bits = 32;
    head.sample_rate = static_cast<std::uint32_t>(rate);
    // The field has 16 bits, and a plain cast would turn 65537 channels into 1 and describe mono
    // audio. Such counts become 0, which cannot pass for a real channel count.
    head.channels = static_cast<std::uint16_t>(channels > 0xFFFF ? 0 : channels);
    head.role = fmt::kRoleWhole;
    head.flags = fmt::kAudiFlagDefined;
    head.first_frame = 0;
    // Samples are interleaved, so 48000 floats in 2 channels are 24000 frames, while plain_bytes
    // counts all floats as 192000 bytes.
    head.frames = samples.size() / static_cast<std::size_t>(channels);
    head.plain_bytes = raw.size();
    // A known hash is taken as given and not compared with the samples here, so the caller must
    // have measured exactly these bytes. It saves hashing a long buffer a second time.
    head.plain_hash = knownHash ? *knownHash : fmt::blake2b128(raw);
    auto built = fmt::buildAudiHead(head, raw);
    if (!built.ok()) return std::nullopt;
    return FloatHead{built.value(), head.plain_hash};
}

}  // namespace

// ---- keys ----

SampleAudioKey SampleAudioKey::of(const ZChip& chip) {
    // Filled by position, so the order must follow the declaration of SampleAudioKey. Several
    // neighbours have the same type, and swapping two of them would still compile but make keys
    // that match nothing.
    return {chip.uid,     chip.audioVersion, chip.playbackStart, chip.playbackEnd,
            chip.frames,  chip.rate,         chip.channels,      chip.contentHash};
}

// Must list the same facts in the same order as SampleAudioKey::of, or a result measured for an
// item would not be found under its chip's key. The item declares its fields in another order.
SampleAudioKey ZovEditViewModel::HitAnalysisItem::key() const {
    return {uid, audioVersion, playbackStart, playbackEnd, frames, rate, channels, contentHash};
}

// ---- sources ----

ZovEditViewModel::~ZovEditViewModel() { dropSources(); }

// Raises the generation even when nothing is open, so a job stamped earlier can be told from the
// present state. The model is not touched: its chips stay until an open refills it or resetAll
// empties it.
void ZovEditViewModel::dropSources() {
    ++sourceGeneration;
    measurementCache.clear();
    fileSource.reset();
    legacyModelSource.reset();
    libraryReader.forget();
    addedPayloads.clear();
    // Releases only this object's references; floats still shared with an analysis item or a
    // command live on until those let go.
    addedPcm.clear();
    versions.clear();
}

// Both open functions call dropSources first, so they leave at most one of the two set.
ZovEditDataSource* ZovEditViewModel::source() {
    if (fileSource) return fileSource.get();
    return legacyModelSource.get();
}

const ZovEditDataSource* ZovEditViewModel::source() const {
    if (fileSource) return fileSource.get();
    return legacyModelSource.get();
}

bool ZovEditViewModel::openFile(const std::string& path, const fmt::Zov6ReaderPolicy& policy) {
    failure = {};
    // Comes before the open, so after a failure source() is null even though the model may still
    // show the former chips. `path` is read only after this, so it must not refer to a string
    // owned by the source being dropped.
    dropSources();
    ZovEditFailure local;
    auto opened = FileDataSource::open(path, local, policy);
    if (!opened.ok()) {
        // A failed open may leave `local` without a code; the message of the returned error is
        // used then, so `failure` gets a reason either way.
        failure = local.code != 0 ? local : ZovEditFailure{kOpenFailureCode, opened.error().message};
        openState = kOpenFailed;
        return false;
    }
    // Stored in the member before the model is filled, because fillFromSource works on the source
    // by reference.
    fileSource = std::move(opened.value());
    return fillFromSource(*fileSource);
}

bool ZovEditViewModel::fillFromSource(ZovEditDataSource& from) {
    try {
        model.openFromDataSource(from, failure);
    } catch (const std::bad_alloc&) {
        // The model is part filled: it is emptied, and the library, which
        // may well be fine, is not blamed.
        dropSources();
        // dropSources has just destroyed the source that `from` refers to, so nothing from here on
        // may use it.
        model.resetAll();
        failure = {kOutOfMemoryFailureCode, "not enough memory to open the zov in the editor"};
        openState = kOpenFailed;
        return false;
    }
    openState = kOpened;
    return true;
}

bool ZovEditViewModel::openLegacyModel(std::shared_ptr<const fmt::Zov6Model> converted, const std::string& path) {
    failure = {};
    dropSources();
    // Tested after the drop, so a null model also closes the previous library, just as a file that
    // fails to open does.
    if (!converted) {
        failure = {kOpenFailureCode, kLegacyUnavailable};
        openState = kOpenFailed;
        return false;
    }
    legacyModelSource = std::make_unique<LegacyModelDataSource>(std::move(converted), path);
    return fillFromSource(*legacyModelSource);
}

// A linear search; callers with many uids build an index instead, as audioOrigins does. `index` is
// written only when a row is found, and the returned pointer is good only as long as the source
// is.
const fmt::SmplEntry* ZovEditViewModel::sourceRowOf(std::uint64_t uid, std::size_t* index) const {
    const ZovEditDataSource* s = source();
    if (!s) return nullptr;
    const auto& rows = s->model().samples;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].uid == uid) {
            if (index) *index = i;
            return &rows[i];
        }
    return nullptr;
}

// ---- audio ----

std::shared_ptr<const ZovEditViewModel::AddedPcm> ZovEditViewModel::heldPcm(std::uint64_t uid) const {
    const ZChip* chip = model.liveChip(uid);
    if (!chip) return nullptr;
    const auto held = versions.find(uid);
    // With audioVersion 2 and three entries held, entry 2 is returned. Version 0, or a version
    // with no audio held, falls through to the added audio and then to entry 0.
    if (chip->audioVersion != 0 && held != versions.end() && chip->audioVersion < held->second.size() &&
        held->second[chip->audioVersion].pcm)
        return held->second[chip->audioVersion].pcm;
    if (const auto added = addedPcm.find(uid); added != addedPcm.end() && added->second) return added->second;
    // Reached, for example, when a library sample was replaced and the replacement undone: entry 0
    // gives its earlier audio without decoding the file again.
    if (held != versions.end() && !held->second.empty() && held->second.front().pcm)
        return held->second.front().pcm;
    return nullptr;
}

fmt::Result<ZovEditViewModel::AudioOrigin> ZovEditViewModel::audioOrigin(
    std::uint64_t uid, const std::unordered_map<std::uint64_t, std::size_t>* rowIndex) const {
    using Out = fmt::Result<AudioOrigin>;
    const ZChip* chip = model.liveChip(uid);
    if (!chip) return Out(ErrorCode::ModelInvalid, "no such sample");

    AudioOrigin origin;
    // Held audio is tried before a path is asked for, so an added sample has an origin even when
    // no library file is behind the edit.
    if ((origin.held = heldPcm(uid))) return Out::success(std::move(origin));

    const ZovEditDataSource* s = source();
    if (s != nullptr) origin.path = s->path();
    if (origin.path.empty()) return Out(ErrorCode::ModelInvalid, "this zov has no audio on disk");

    std::size_t row = 0;
    bool found = false;
    if (rowIndex != nullptr) {
        const auto at = rowIndex->find(uid);
        found = at != rowIndex->end();
        if (found) row = at->second;
    } else {
        found = sourceRowOf(uid, &row) != nullptr;
    }
    // Rows count from 0 and sample numbers from 1, so row 4 is sample 5. A uid the source does not
    // list falls back to the row noted in the chip. The sum is made in 64 bits: row 2147483647
    // gives 2147483648, which the check below refuses, where 32 bits would overflow.
    const std::int64_t number =
        found ? static_cast<std::int64_t>(row) + 1 : static_cast<std::int64_t>(chip->sourceRow) + 1;
    // A row beyond what a pick can name cannot be decoded; a negative or
    // zero number would pick some other sample by articulation instead.
    if (number > INT32_MAX) return Out(ErrorCode::ModelInvalid, "zov has no such sample");
    origin.sampleNumber = static_cast<std::int32_t>(number);
    return Out::success(std::move(origin));
}

std::vector<fmt::Result<ZovEditViewModel::AudioOrigin>> ZovEditViewModel::audioOrigins(
    std::span<const std::uint64_t> uids) const {
    // One pass over the source's rows rather than one per sample; the first
    // row with a uid is the one that counts.
    std::unordered_map<std::uint64_t, std::size_t> rowIndex;
    if (const ZovEditDataSource* s = source()) {
        const auto& rows = s->model().samples;
        rowIndex.reserve(rows.size());
        // emplace leaves an existing entry alone, so a repeated uid keeps its first row, in
        // agreement with sourceRowOf; assigning through the index operator would keep the last.
        for (std::size_t i = 0; i < rows.size(); ++i) rowIndex.emplace(rows[i].uid, i);
    }
    std::vector<fmt::Result<AudioOrigin>> out;
    out.reserve(uids.size());
    for (const std::uint64_t uid : uids) out.push_back(audioOrigin(uid, &rowIndex));
    return out;
}

fmt::Result<lib::DecodedHit> ZovEditViewModel::samplePcm(std::uint64_t uid) const {
    using Out = fmt::Result<lib::DecodedHit>;
    auto origin = audioOrigin(uid);
    if (!origin.ok()) return origin.takeError();
    if (origin->held) return Out::success(copyOf(*origin->held));
    return libraryReader.decode(origin->path, origin->sampleNumber);
}

std::vector<std::uint8_t> ZovEditViewModel::floatPayload(const std::vector<float>& samples, int channels, int rate) {
    const auto head = floatHead(samples, channels, rate);
    if (!head) return {};
    const auto raw = floatBytes(samples);
    // The head comes first and the raw floats directly after it: 1000 stereo frames add 2000
    // floats, or 8000 bytes, behind the head.
    std::vector<std::uint8_t> payload(head->bytes.begin(), head->bytes.end());
    payload.insert(payload.end(), raw.begin(), raw.end());
    return payload;
}

// `samples` must lie in memory that `owner` keeps alive, since the blob stores only a view of them
// beside the owner. The head alone is copied.
fmt::PayloadBlob ZovEditViewModel::sharedFloatPayload(std::uint64_t uid, std::shared_ptr<const void> owner,
                                                      std::span<const float> samples,
                                                      const std::array<std::uint8_t, fmt::kAudiHeadBytes>& head) {
    fmt::PayloadBlob blob;
    blob.uid = uid;
    blob.type = fmt::chunk::kAudi;
    blob.bytes.assign(head.begin(), head.end());
    blob.shared = {std::move(owner), floatBytes(samples)};
    return blob;
}

std::uint64_t ZovEditViewModel::addExtractedSample(const std::string& name, std::vector<float> samples,
                                                   std::uint32_t channels, int rate, double level,
                                                   std::uint32_t channel, std::uint32_t articulation, int group,
                                                   const lib::hitsort::Measurement& measurement, bool sortLocked,
                                                   const std::optional<fmt::Hash128>& plainHash) {
    if (rate < 1 || channels < 1 || samples.empty() || channel >= model.channels.size() ||
        articulation >= model.articulations.size())
        return 0;
    // Counted before `samples` is moved into the shared buffer below, after which its size no
    // longer tells the length.
    const std::uint64_t frames = samples.size() / channels;
    // The audio is held once: the payload's codec bytes are these floats.
    auto pcm = std::make_shared<AddedPcm>();
    pcm->samples = std::move(samples);
    pcm->channels = channels;
    pcm->rate = static_cast<std::uint32_t>(rate);
    // A channel count beyond int is refused by the payload rules anyway.
    const auto head =
        floatHead(pcm->samples, channels > 0x7FFFFFFF ? 0 : static_cast<int>(channels), rate, plainHash);
    if (!head) return 0;

    ZovEditModel::NewSample request;
    request.name = name;
    request.channel = channel;
    request.articulation = articulation;
    // The middle of 5 groups is position 2, and of 4 groups also 2. With no groups at all this
    // gives 0, which the range check below refuses.
    request.group = group < 0 ? static_cast<std::int32_t>(model.bands.size() / 2) : group;
    request.level = level;
    request.rate = static_cast<std::uint64_t>(rate);
    request.bits = 32;
    request.channels = channels;
    request.frames = frames;
    // The uid is 0 for now, since the sample gets its own only once the command has run; it is
    // filled in afterwards.
    request.payload = sharedFloatPayload(0, pcm, pcm->samples, head->bytes);
    request.measurement = measurement;
    request.sortLocked = sortLocked;
    request.authored = false;
    request.contentHash = head->plainHash;
    // The last check before a uid and a position key are taken, so a request refused up to here
    // uses up neither.
    if (request.group < 0 || static_cast<std::size_t>(request.group) >= model.bands.size()) return 0;

    auto cmd = std::make_unique<AddSampleCmd>();
    ZChip& image = cmd->image;
    image.uid = model.nextUid++;
    image.name = request.name;
    image.channel = request.channel;
    image.articulation = request.articulation;
    image.band = model.bandIds[static_cast<std::size_t>(request.group)];
    image.positionKey = model.takePositionKey();
    image.level = request.level;
    image.measurement = request.measurement;
    image.contentHash = request.contentHash;
    image.roomLinks = {0, 0, 0};
    image.sortLocked = request.sortLocked;
    image.authored = request.authored;
    image.gain = 0.0;
    image.tune = 0.0;
    image.mute = false;
    image.solo = false;
    image.rate = request.rate;
    image.bits = request.bits;
    image.channels = request.channels;
    image.frames = request.frames;
    image.playbackStart = 0;
    image.playbackEnd = request.frames;
    image.rangeEdited = false;
    // Version 0 makes heldPcm pass over the replaced versions and find the addedPcm entry stored
    // at the end of this method.
    image.audioVersion = 0;
    image.savedAudioVersion = 0;
    cmd->payload = pcm;
    cmd->payloadBytes = request.payload.size();
    // The payload and audio lists are extended only after the model accepts the command, so they
    // gain no entry for a sample it refused.
    if (!model.runCmd(std::move(cmd))) return 0;

    // Relies on the command having appended its chip at the end of the model's list.
    const std::uint64_t uid = model.chips.back().uid;
    request.payload.uid = uid;
    addedPayloads.push_back(std::move(request.payload));
    addedPcm[uid] = std::move(pcm);
    return uid;
}

void ZovEditViewModel::requestAudition(std::uint64_t uid) {
    const ZChip* chip = model.liveChip(uid);
    if (!chip) return;

    // Without a source row the reference is the whole sample. With one it is the row's stored
    // range, where an absent start means 0 and an absent end means the chip's frame count.
    bool changed = chip->playbackStart != 0 || chip->playbackEnd != chip->frames;
    if (const fmt::SmplEntry* row = sourceRowOf(uid))
        changed = chip->playbackStart != row->playback_start.value_or(0) ||
                  chip->playbackEnd != row->playback_end.value_or(chip->frames);

    // Only a sample that was not added here and stands at version 0 can sound the same from the
    // library file; others go on to samplePcm.
    if (chip->audioVersion == 0 && addedPcm.count(uid) == 0) {
        if (!changed && !chip->rangeEdited) {
            // The library file plays the sample exactly as the edit shows it.
            if (const ZovEditDataSource* s = source(); s && auditionFile) auditionFile(s->path(), uid);
            return;
        }
    }

    const std::uint64_t start = chip->playbackStart;
    const std::uint64_t end = chip->playbackEnd;
    auto pcm = samplePcm(uid);
    // An empty or reversed range must stop here because the unsigned subtraction below would wrap,
    // and zero channels because the next check divides by them.
    if (!pcm.ok() || end <= start || pcm->channels == 0) return;
    const std::uint64_t channels = pcm->channels;
    // Compares in frames by dividing, so a huge `end` cannot overflow a product. Once it passes,
    // both products below stay within the sample count.
    if (end > pcm->samples.size() / channels || !auditionPcm) return;
    const std::span<const float> all(pcm->samples);
    // Frames become float positions: the range 100 to 300 in stereo starts at float 200 and takes
    // 400 floats. The span points into the local copy, so the hook must not keep it after it
    // returns.
    auditionPcm(all.subspan(static_cast<std::size_t>(start * channels), static_cast<std::size_t>((end - start) * channels)),
                static_cast<int>(pcm->channels), static_cast<int>(pcm->rate));
}

}  // namespace tw6::ui::zovedit::logic
