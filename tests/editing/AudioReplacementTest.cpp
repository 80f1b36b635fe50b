/*
 * Exercises replacing one sample's audio through the view model. Each fixture test opens a freshly
 * written library file and sends its edits to an undo sink. After a call to replaceSampleAudio the
 * tests compare three places that must agree: the chip in the model, the list of held versions
 * under the sample's uid, and the audio that samplePcm returns. The audio from before the first
 * replacement is version 0, and each accepted replacement adds one more. Undo and redo only change
 * which version the chip points at, so the list never shrinks.
 */
#include "editing/ZovEditViewModel.h"

#include "format/AudioPayload.h"
#include "format/Checksums.h"
#include "format/Pcm.h"
#include "support/AudioLibraries.h"
#include "support/EditModelFixtures.h"
#include "support/EditModelInvariants.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tw6::ui::zovedit::logic {
namespace {

// The size counts single values over all channels, not frames: at 16 bits a value takes 2 bytes,
// so 400 bytes give 200 values, or 100 stereo frames.
std::vector<float> floatsOf(const test::Bytes& packed, int bits) {
    std::vector<float> out(packed.size() / static_cast<std::size_t>(bits / 8));
    zov::decodePcm(packed.data(), packed.size(), bits, out.size(), out.data());
    return out;
}

// A sine of peak scale, the same on each call, so equal arguments give equal audio. The count is
// of values: 200 of them are 100 frames in stereo but 200 in mono.
std::vector<float> ramp(std::size_t values, float scale) {
    std::vector<float> out(values);
    for (std::size_t i = 0; i < values; ++i) out[i] = scale * std::sin(0.003f * static_cast<float>(i + 1));
    return out;
}

// A library file of two stereo 16-bit samples, opened in a view model whose
// edits go to an undo sink.
class AudioReplacementTest : public ::testing::Test {
public:
    // The sink is attached only after the open, so its count of done commands starts with the
    // test's own edits. A failed open ends the setup, and the test body is then skipped.
    void SetUp() override {
        lib = test::makeAudioLibrary({{2, 16, 48000, 1000, 0, 0, 1}, {1, 16, 44100, 2000, 0, 0, 2}});
        path = dir.file("kit.zov");
        test::writeFile(path, test::writeLibrary(lib.built));
        ASSERT_TRUE(vm.openFile(path));
        vm.model.sink = &sink;
    }
    // The model holds a plain pointer to the sink. The sink is declared after the view model and
    // so destroyed before it, which would leave that pointer dangling.
    void TearDown() override { vm.model.sink = nullptr; }

    // Reads the uid from the built library rather than from the view model, so it also serves a
    // test that opens the same model elsewhere.
    std::uint64_t uidOf(int row) const { return lib.built.model.samples[static_cast<std::size_t>(row)].uid; }
    // A failed read is recorded without stopping the test, and the empty result then makes the
    // caller's comparison fail too.
    std::vector<float> current(std::uint64_t uid) const {
        auto pcm = vm.samplePcm(uid);
        EXPECT_TRUE(pcm.ok()) << pcm.error().message;
        return pcm.ok() ? pcm->samples : std::vector<float>{};
    }

    // Declared first and so destroyed last: the directory outlives the view model that opened a
    // file in it.
    test::TempDir dir;
    test::AudioLibrary lib;
    std::string path;
    ZovEditViewModel vm;
    test::UndoSink sink;
};

TEST_F(AudioReplacementTest, RefusalsChangeNothing) {
    const std::uint64_t uid = uidOf(0);
    const std::string before = test::describeModel(vm.model);
    struct Case {
        const char* what;
        std::uint64_t uid;
        std::vector<float> audio;
        int channels, rate;
        std::uint64_t start, end;
        bool keepsVersionZero;  // the current audio was read before the refusal
    };
    // The cases share one view model and held versions are not cleared between them, so those that
    // expect none must come first. In the last two, 200 values over 2 channels make 100 frames: an
    // end of 101 is one too far, and a start of 100 leaves an empty range.
    const Case cases[] = {
        {"unknown uid", 99, ramp(200, 0.5f), 2, 48000, 0, 100, false},
        {"no channel", uid, ramp(200, 0.5f), 0, 48000, 0, 100, false},
        {"no rate", uid, ramp(200, 0.5f), 2, 0, 0, 100, false},
        {"no audio", uid, {}, 2, 48000, 0, 0, false},
        {"end past the frames", uid, ramp(200, 0.5f), 2, 48000, 0, 101, true},
        {"start at the end", uid, ramp(200, 0.5f), 2, 48000, 100, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(vm.replaceSampleAudio(c.uid, c.audio, c.channels, c.rate, c.start, c.end));
        EXPECT_EQ(test::describeModel(vm.model), before);
        EXPECT_EQ(sink.done(), 0u);
        // Looks under the real sample even when the case used uid 99, so a refusal may not leave a
        // version there either.
        const auto held = vm.versions.find(uid);
        if (c.keepsVersionZero) {
            ASSERT_NE(held, vm.versions.end());
            // Still one after the second range refusal: version 0 is not added again.
            EXPECT_EQ(held->second.size(), 1u);
        } else {
            EXPECT_EQ(held, vm.versions.end());
        }
    }
    EXPECT_EQ(current(uid), floatsOf(lib.pcm[0], 16));
}

TEST_F(AudioReplacementTest, VersionsAreHeldAndUndoWalksThem) {
    const std::uint64_t uid = uidOf(0);
    // Set before the copy below is taken, so the later check can tell a lock that was kept from a
    // default.
    vm.model.liveChip(uid)->sortLocked = true;
    const ZChip was = *vm.model.liveChip(uid);
    const std::vector<float> original = floatsOf(lib.pcm[0], 16);

    std::vector<float> first = ramp(3000, 0.5f);  // 1000 frames of mono at 22050 Hz
    // With one channel the 3000 values are 3000 frames, so the range 10 to 900 lies inside them.
    ASSERT_TRUE(vm.replaceSampleAudio(uid, first, 1, 22050, 10, 900));
    {
        SCOPED_TRACE("first replacement");
        const ZChip& chip = *vm.model.liveChip(uid);
        EXPECT_EQ(chip.rate, 22050u);
        EXPECT_EQ(chip.bits, 32u);
        EXPECT_EQ(chip.channels, 1u);
        EXPECT_EQ(chip.frames, 3000u);
        EXPECT_EQ(chip.playbackStart, 10u);
        EXPECT_EQ(chip.playbackEnd, 900u);
        EXPECT_EQ(chip.audioVersion, 1u);
        // The level is the root of the mean square over all values, summed in double as here.
        double sum = 0.0;
        for (float v : first) sum += static_cast<double>(v) * v;
        EXPECT_DOUBLE_EQ(chip.level, std::sqrt(sum / 3000.0));
        // The content hash covers the float values as they lie in memory, 4 bytes each, so 12000
        // bytes here.
        std::vector<std::uint8_t> raw(first.size() * 4);
        std::memcpy(raw.data(), first.data(), raw.size());
        ASSERT_TRUE(chip.contentHash.has_value());
        EXPECT_EQ(*chip.contentHash, fmt::blake2b128(raw));
        // The old measurement described the old audio, so it returns to its default and the sample
        // waits in attention to be measured again.
        EXPECT_EQ(chip.measurement, lib::hitsort::Measurement{});
        EXPECT_EQ(vm.model.attention.count(uid), 1u);
        // Identity and placement stay.
        EXPECT_EQ(chip.name, was.name);
        EXPECT_EQ(chip.band, was.band);
        EXPECT_EQ(chip.positionKey, was.positionKey);
        EXPECT_TRUE(chip.sortLocked);
        EXPECT_EQ(chip.channel, was.channel);
        EXPECT_EQ(chip.articulation, was.articulation);

        const auto& held = vm.versions.at(uid);
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[0].pcm->samples, original);
        EXPECT_EQ(held[0].pcm->channels, 2u);
        EXPECT_EQ(held[0].pcm->rate, 48000u);
        // Version 0 is held as a float payload, although the file stores this sample in 16 bits.
        EXPECT_EQ(held[0].payload, ZovEditViewModel::floatPayload(original, 2, 48000));
        EXPECT_EQ(held[1].payload, ZovEditViewModel::floatPayload(first, 1, 22050));
        EXPECT_EQ(current(uid), first);
        EXPECT_MODEL_SOUND(vm.model);
    }

    const std::vector<float> second = ramp(500, 0.9f);
    // 500 values over 2 channels are 250 frames, so this end is the highest one allowed.
    ASSERT_TRUE(vm.replaceSampleAudio(uid, second, 2, 96000, 0, 250));
    EXPECT_EQ(vm.versions.at(uid).size(), 3u);
    EXPECT_EQ(vm.model.liveChip(uid)->audioVersion, 2u);
    EXPECT_EQ(current(uid), second);

    ASSERT_TRUE(sink.undo(vm.model));
    EXPECT_EQ(vm.model.liveChip(uid)->audioVersion, 1u);
    EXPECT_EQ(vm.model.liveChip(uid)->rate, 22050u);
    EXPECT_EQ(current(uid), first);
    ASSERT_TRUE(sink.undo(vm.model));
    {
        // Everything but the mark that the range was once edited comes back.
        ZChip back = *vm.model.liveChip(uid);
        EXPECT_TRUE(back.rangeEdited);
        // Levelled with the copy so that one comparison can cover all the other fields.
        back.rangeEdited = was.rangeEdited;
        EXPECT_EQ(back, was);
    }
    EXPECT_EQ(current(uid), original);
    ASSERT_TRUE(sink.redo(vm.model));
    ASSERT_TRUE(sink.redo(vm.model));
    EXPECT_EQ(current(uid), second);
    EXPECT_EQ(vm.versions.at(uid).size(), 3u);  // undo and redo drop nothing
    EXPECT_MODEL_SOUND(vm.model);
}

TEST_F(AudioReplacementTest, AnAddedSampleKeepsItsImportAsVersionZero) {
    std::vector<float> imported = ramp(800, 0.3f);
    const std::uint64_t uid = vm.addExtractedSample("new", imported, 1, 44100, 0.2, 0, 0, 0, {}, false);
    ASSERT_NE(uid, 0u);
    // Taken before the replacement, so the check below compares the very same object and not just
    // equal audio.
    const auto pcm = vm.addedPcm.at(uid);
    // The file is not needed for version 0: remove it.
    vm.fileSource.reset();
    ASSERT_TRUE(vm.replaceSampleAudio(uid, ramp(400, 0.6f), 1, 44100, 0, 0));
    const auto& held = vm.versions.at(uid);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].pcm, pcm);  // shared, not copied
    EXPECT_EQ(held[0].payload, vm.addedPayloads.back().joined());
    EXPECT_EQ(vm.model.liveChip(uid)->playbackEnd, 400u);  // an end of 0 is the whole audio
    // Takes back the replacement alone. The sample stays, and its import is read with no file
    // source left.
    ASSERT_TRUE(sink.undo(vm.model));
    EXPECT_EQ(current(uid), imported);
}

TEST_F(AudioReplacementTest, AudioThatCannotBeReadIsNotReplaced) {
    // A library without a file: its samples have no audio to keep as version 0.
    ZovEditViewModel bare;
    ASSERT_TRUE(bare.openLegacyModel(std::make_shared<const fmt::Zov6Model>(lib.built.model), ""));
    const std::string before = test::describeModel(bare.model);
    // The uid exists and the format and range are valid, so only the missing audio can cause this
    // refusal.
    EXPECT_FALSE(bare.replaceSampleAudio(uidOf(1), ramp(100, 0.5f), 1, 44100, 0, 100));
    EXPECT_TRUE(bare.versions.empty());
    EXPECT_EQ(test::describeModel(bare.model), before);
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
