#include "editing/FailureTexts.h"

#include "editing/SaveFile.h"
#include "editing/ScratchFiles.h"
#include "editing/ZovEditViewModel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace tw6::core {
namespace {

using errcode::kErrNumberPrefix;
using errcode::withErrorNumber;
using usertext::MakerSaveFailure;
using usertext::makerSaveFailedText;

std::string prefix() { return std::string(kErrNumberPrefix); }

TEST(FailureTexts, WithErrorNumberAppendsPrefixNumberAndParenthesis) {
    struct Case {
        std::string message;
        int number;
        std::string expected;
    } cases[] = {
        {"Disk full.", 428, "Disk full." + prefix() + "428)"},
        {"", 7, prefix() + "7)"},
        {"  spaced  ", 0, "  spaced  " + prefix() + "0)"},
        {"Negative.", -12, "Negative." + prefix() + "-12)"},
        {"Min.", INT_MIN, "Min." + prefix() + "-2147483648)"},
        {"Max.", INT_MAX, "Max." + prefix() + "2147483647)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(withErrorNumber(c.message, c.number), c.expected);
    }
    // The prefix carries its own separation: a sentence, a space, then the
    // number in parentheses.
    EXPECT_EQ(withErrorNumber("Saved nothing.", 427), "Saved nothing. (Error 427)");
}

TEST(FailureTexts, SaveFailureSentences) {
    struct Case {
        std::uint32_t kind;
        std::string expected;
    } cases[] = {
        {0, ""},
        {1, ""},
        {2, "Import samples before saving the zov."},
        {3, "ZOV Rudod supports Direct and Room A, B and C. This file contains a custom channel."},
        {4, "One sample's audio could not be read, so the zov was not saved." + prefix() + "421)"},
        {5, "These edits could not be saved as a zov. Nothing was written." + prefix() + "427)"},
        {6, "The zov could not be saved there. Check that the folder can be written to and the disk has free "
            "space. Any earlier file with that name is unchanged." +
                prefix() + "428)"},
        {7, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(makerSaveFailedText(static_cast<MakerSaveFailure>(c.kind)), c.expected);
    }
}

// A save that ran out of memory says so, at whichever step it ran out: the
// edits are fine, and neither "cannot be saved" nor "could not be read" is
// what happened.
TEST(FailureTexts, RunningOutOfMemorySaysSo) {
    const std::string outOfMemory =
        "These edits could not be saved as a zov because the memory ran out. Nothing was written. Close other "
        "programs and save again." + prefix() + "427)";
    EXPECT_EQ(usertext::makerSaveOutOfMemoryText(), outOfMemory);
    using maker::SaveFileStage;
    for (const SaveFileStage stage : {SaveFileStage::NotEncodable, SaveFileStage::WriteFailed,
                                      SaveFileStage::RefreshFailed, SaveFileStage::VerifyFailed}) {
        SCOPED_TRACE(static_cast<int>(stage));
        EXPECT_EQ(maker::saveFailedText(stage, ENOMEM, "/libs/Kit.zov", "zovmaker"), outOfMemory);
        // A failing disk is named where the save wrote or read back its file;
        // the stages that never touch the disk keep their own sentence.
        const std::string eio = stage == SaveFileStage::VerifyFailed
                                    ? usertext::makerSaveReadBackText("/libs/Kit.zov", "/libs", EIO)
                                : stage == SaveFileStage::WriteFailed
                                    ? usertext::makerSaveCauseText(EIO, "/libs")
                                    : makerSaveFailedText(maker::saveFailureOf(stage));
        EXPECT_EQ(maker::saveFailedText(stage, EIO, "/libs/Kit.zov", "zovmaker"), eio);
    }
    EXPECT_EQ(usertext::makerSaveReadBackText("/libs/Kit.zov", "/libs", EIO),
              "The zov written for /libs/Kit.zov could not be read back to check it: Input/output error. The disk "
              "or share that holds /libs failed to deliver the bytes just written; check it, or save in a folder on "
              "another disk. Any earlier file with that name is unchanged." +
                  prefix() + "428)");
    const ui::zovedit::logic::ZovEditViewModel viewModel;
    for (const MakerSaveFailure kind : {MakerSaveFailure::AudioUnreadable, MakerSaveFailure::NotSaved}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(maker::saveExportFailureText(viewModel, kind, 0,
                                               fmt::Error{fmt::ErrorCode::AllocationFailed, "not enough memory"}),
                  outOfMemory);
        EXPECT_EQ(maker::saveExportFailureText(viewModel, kind, 0, fmt::Error{fmt::ErrorCode::ReadIo, "io"}),
                  makerSaveFailedText(kind));
    }
}

// Sizes in units of 1024, cut to one decimal: a limit is never overstated.
TEST(FailureTexts, ByteSizesReadAsPeopleCountThem) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {4096, "4 KB"},
        {1'024'000, "1000 KB"},  // ulimit -f 1000
        {1'048'575, "1023.9 KB"},
        {1'048'576, "1 MB"},
        {std::uint64_t{3} << 29, "1.5 GB"},
        {std::uint64_t{1} << 50, "1024 TB"},
        {~std::uint64_t{0}, "16777215.9 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(usertext::readableByteSize(bytes), text) << bytes;
}

// A save too large for the limit the desktop program was started with names
// that limit and says that no folder would take the file; without a limit
// the file system there is what takes no file that large.
TEST(FailureTexts, ASaveTooLargeForTheLimitNamesTheLimit) {
    EXPECT_EQ(usertext::desktopSaveTooLargeText("ZOV Rudod", "/libs", std::uint64_t{4096}),
              "The zov could not be saved in /libs: it is larger than 4 KB, the largest file ZOV Rudod may write "
              "(the file-size limit, ulimit -f, that it was started with, which a running program cannot raise). "
              "ZOV Rudod cannot write a file that large in any folder: save a smaller library (fewer or shorter "
              "samples), or start ZOV Rudod again with a higher limit. Any earlier file with that name is "
              "unchanged." + prefix() + "428)");
    EXPECT_EQ(usertext::desktopSaveTooLargeText("ZOV Rudod", "/media/stick", std::nullopt),
              "The zov could not be saved in /media/stick: it is larger than the file system there can hold in one "
              "file. Save in a folder on another disk. Any earlier file with that name is unchanged." +
                  prefix() + "428)");
    // The command-line tool's sentence keeps its advice: a command is run
    // again, and its limit set before it.
    EXPECT_NE(usertext::makerSaveCauseText(EFBIG, "/libs").find("Raise the limit (ulimit -f unlimited) and save again."),
              std::string::npos);
}

// What else could not be done for want of memory says so, and blames neither
// the library nor its audio; each is numbered as every such failure is.
TEST(FailureTexts, WhatRanOutOfMemoryBlamesNeitherTheLibraryNorItsAudio) {
    using usertext::MemoryUse;
    const struct {
        MemoryUse use;
        std::string expected;
    } cases[] = {
        {MemoryUse::Open, "This zov could not be opened because the memory ran out. The zov itself is as it was. "
                          "Close other programs and open it again."},
        {MemoryUse::Analysis, "The samples could not be analyzed because the memory ran out. No samples were moved. "
                              "Close other programs and sort again."},
        {MemoryUse::Edit, "This sample's audio could not be read because the memory ran out. The sample is as it "
                          "was. Close other programs and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.use));
        EXPECT_EQ(usertext::outOfMemoryText(c.use), c.expected + prefix() + "427)");
    }
}

// A desktop job that stopped on an error nobody foresaw says what the error
// said, what stayed as it was, and to report it. An open says what the
// window shows stayed: the library shown, or, with none, the chosen zov.
TEST(FailureTexts, AJobStoppedByAnUnforeseenErrorSaysWhatItSaid) {
    using usertext::DesktopJob;
    using usertext::WindowShows;
    const struct {
        DesktopJob job;
        WindowShows shows;
        std::string cause;
        std::string expected;
    } cases[] = {
        {DesktopJob::Open, WindowShows::Library, "no such device",
         "The zov could not be opened because of an error this program did not foresee (no such device). The "
         "library shown is unchanged. Try again, and report this error if it happens again." + prefix() + "420)"},
        {DesktopJob::Open, WindowShows::NoLibrary, "no such device",
         "The zov could not be opened because of an error this program did not foresee (no such device). The "
         "zov itself is as it was. Try again, and report this error if it happens again." + prefix() + "420)"},
        {DesktopJob::Import, WindowShows::Library, "",
         "The files could not be imported because of an error this program did not foresee (it gave no reason). "
         "Nothing was added. Try again, and report this error if it happens again." + prefix() + "427)"},
        {DesktopJob::Save, WindowShows::Library, "vector::_M_range_check",
         "These edits could not be saved as a zov because of an error this program did not foresee "
         "(vector::_M_range_check). Any earlier file with that name is unchanged. Try again, and report this error "
         "if it happens again." + prefix() + "427)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.job));
        SCOPED_TRACE(static_cast<int>(c.shows));
        EXPECT_EQ(usertext::makerJobFailedText(c.job, c.cause, c.shows), c.expected);
    }
}

TEST(FailureTexts, SafeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> texts(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&texts, i] { texts[i] = makerSaveFailedText(MakerSaveFailure::CannotWrite); });
    for (auto& t : threads) t.join();
    for (const auto& t : texts) EXPECT_EQ(t, texts[0]);
    EXPECT_FALSE(texts[0].empty());
}

TEST(FailureTexts, FileLinesNameTheFileAndNumberTheReportableKinds) {
    using usertext::MakerFileFailure;
    using usertext::makerFileLine;
    struct Case {
        std::uint32_t kind;
        std::string expected;
    } cases[] = {
        {0, "kick.wav could not be read as audio and was left out." + prefix() + "418)"},
        {1, "kick.wav was left out. ZOV Rudod imports mono or stereo audio recorded at 8 kHz to 384 kHz." +
                prefix() + "414)"},
        {2, "kick.wav is too long to import. A sample can hold up to 256 MB of audio." + prefix() + "429)"},
        {3, "kick.wav contains damaged audio and was left out." + prefix() + "430)"},
        {4, "kick.wav is silent and was left out." + prefix() + "431)"},
        {5, "kick.wav is already on this page."},
        {6, "kick.wav was skipped: its ending is not one the import reads (.wav, .bwf, .aiff, .aif, .flac, .ogg, "
            ".mp3). If it holds audio, rename it to one of these."},
        {7, "kick.wav was left out: its audio values are too large to store (over 120 dB above full scale)." +
                prefix() + "430)"},
        {8, "kick.wav was left out: it holds no audio." + prefix() + "414)"},
        {9, "kick.wav could not be read: a read failed. The disk or share that holds it failed to deliver its "
            "bytes, so it was left out; check it, or import a copy kept elsewhere." + prefix() + "418)"},
        {10, "kick.wav ends early: the file was cut short (as a copy or download that did not finish leaves it), "
             "so it was left out." + prefix() + "418)"},
        {11, "kick.wav was left out: it chains Ogg streams that differ in channel count or sample rate, and a "
             "sample has one of each." + prefix() + "414)"},
        {12, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(makerFileLine("kick.wav", static_cast<MakerFileFailure>(c.kind)), c.expected);
    }
    // A read the system failed is named by its reason.
    EXPECT_EQ(makerFileLine("kick.wav", MakerFileFailure::ReadFailed, "Input/output error"),
              "kick.wav could not be read: Input/output error. The disk or share that holds it failed to deliver "
              "its bytes, so it was left out; check it, or import a copy kept elsewhere." + prefix() + "418)");
    // The name goes in exactly as given, even when empty.
    EXPECT_EQ(makerFileLine("", MakerFileFailure::Silent), " is silent and was left out." + prefix() + "431)");
}

TEST(FailureTexts, BatchTooLargeNamesNoFile) {
    EXPECT_EQ(usertext::makerBatchTooLargeText(),
              "The selection holds more than 512 MB of audio. Import fewer files at a time." + prefix() + "432)");
}

}  // namespace
}  // namespace tw6::core

namespace tw6::core {
namespace {

TEST(FailureTexts, AnalysisFailedTextCountsSamples) {
    struct Case {
        std::uint32_t count;
        std::string expected;
    } cases[] = {
        {1, "Could not analyze 1 sample. No samples were moved. (Error 422)"},
        {2, "Could not analyze 2 samples. No samples were moved. (Error 422)"},
        {0, "Could not analyze 0 samples. No samples were moved. (Error 422)"},
        {4294967295u, "Could not analyze 4294967295 samples. No samples were moved. (Error 422)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(usertext::zovEditAnalysisFailedText(c.count), c.expected);
    }
}

// A working copy that could not be written for a full temporary folder names
// that folder and says how to mend it; one removed by something else while it
// was read names the copy and says the zov itself is fine; one that failed to
// read back names its folder.
TEST(FailureTexts, AWorkingCopyFailureNamesItsFolderOrCopy) {
    maker::WorkingCopyFailure full;
    full.stage = maker::WorkingCopyFailure::Stage::Copy;
    full.error = ENOSPC;
    full.folder = "/scratch/zovmaker-0";
    EXPECT_EQ(usertext::workingCopyFailedText("zovmaker", full),
              "zovmaker could not make a working copy of this zov. Writing the copy in /scratch/zovmaker-0 failed: "
              "the disk that holds it is full. Free some space there, or set TMPDIR to a folder on another disk. "
              "(Error 426)");
    maker::WorkingCopyFailure gone = full;
    gone.stage = maker::WorkingCopyFailure::Stage::Gone;
    gone.copy = "/scratch/zovmaker-0/zovmaker-1-2-0.0a1b2c3d.zov";
    const std::string text = usertext::workingCopyFailedText("zovmaker", gone);
    EXPECT_NE(text.find("Its working copy, " + gone.copy + ", was removed while it was read"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("damaged"), std::string::npos);
    // One whose folder's disk failed to give it back names the folder.
    maker::WorkingCopyFailure unreadable = full;
    unreadable.stage = maker::WorkingCopyFailure::Stage::ReadBack;
    unreadable.error = EIO;
    EXPECT_EQ(usertext::workingCopyFailedText("zovmaker", unreadable),
              "zovmaker could not make a working copy of this zov. Its working copy in /scratch/zovmaker-0 could not "
              "be read back: Input/output error. The disk or share that holds that folder failed to deliver the "
              "bytes just written; check it, or set TMPDIR to a folder on another disk. The zov itself is as it "
              "was. (Error 426)");
}

}  // namespace
}  // namespace tw6::core
