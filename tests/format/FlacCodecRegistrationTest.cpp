// Registration of the FLAC codec racing with decodes on other threads. This
// program registers nothing before the race starts, so the decodes really do
// run while codec 1 is being entered.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "format/AudioPayload.h"
#include "format/FlacDecode.h"
#include "format/PayloadCodec.h"
#include "support/FlacStreams.h"

namespace tw6::fmt {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FlacCodecRegistration, DecodesOnOtherThreadsSeeEitherNoCodecOrAWholeOne) {
    // The registry is shared by the whole process, so a registration made earlier would leave
    // nothing to race with.
    ASSERT_EQ(PayloadCodecRegistry::instance().find(kCodecFlac), nullptr) << "registered before the race";

    const test::EncodedFlac flac = test::makeFlacStream({16, 2, 48000, 600, false, 21});
    // The last value is the decoded size in bytes: 600 frames of 2 channels at 2 bytes make 2400,
    // and the raw one below has 50 * 3 = 150.
    const CodecGeometry flacGeometry{16, 2, 48000, 600, 2400};
    const Bytes raw = test::makePackedPcm(24, 1, 50, 22);
    const CodecGeometry rawGeometry{24, 1, 48000, 50, 150};
    // The text names FLAC as known even before it is registered, so one string fits each refusal.
    const std::string unknown =
        "unknown payload codec id 1 (known: 0 raw PCM, 1 FLAC) \u2014 refusing, never skipping";

    constexpr int kThreads = 8;
    constexpr int kRounds = 60;
    // The workers only count; the checks run after the joins, when the totals are final.
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::atomic<int> refusedAfterRegistering{0};
    std::atomic<int> decodedFlac{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Holds each thread until all have started, so that the rounds overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            bool registered = false;
            for (int round = 0; round < kRounds; ++round) {
                // Each thread registers at another point, as each decode job does
                // at its own start.
                if (round == 3 * t + 1) {
                    // Falls between round 1 for the first thread and round 22 for the last, so all
                    // eight register within the 60 rounds.
                    registerFlacCodec();
                    registered = true;
                }
                auto r = decodePayloadCodec(kCodecFlac, flac.bytes, flacGeometry);
                if (r.ok()) {
                    if (r.value() != flac.packed) wrong.fetch_add(1);
                    decodedFlac.fetch_add(1);
                } else if (r.error().code != ErrorCode::CodecUnknown || r.error().message != unknown) {
                    wrong.fetch_add(1);
                } else if (registered) {
                    // Before its own call a thread may see either outcome; afterwards a refusal is
                    // wrong.
                    refusedAfterRegistering.fetch_add(1);
                }
                // Raw PCM has to keep working while the registry changes.
                auto pcm = decodePayloadCodec(kCodecRawPcm, raw, rawGeometry);
                if (!pcm.ok() || pcm.value() != raw) wrong.fetch_add(1);
            }
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refusedAfterRegistering.load(), 0);
    EXPECT_GT(decodedFlac.load(), 0);
    // Eight registrations must leave a single FLAC entry.
    const auto ids = PayloadCodecRegistry::instance().registeredIds();
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{kCodecRawPcm, kCodecFlac}));
}

}  // namespace
}  // namespace tw6::fmt
