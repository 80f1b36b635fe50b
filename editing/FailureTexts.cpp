#include "editing/FailureTexts.h"

namespace tw6::core::errcode {

std::string withErrorNumber(const std::string& message, int number) {
    std::string text(kErrNumberPrefix);
    text.insert(0, message);
    text += std::to_string(number);
    text += ')';
    return text;
}

}  // namespace tw6::core::errcode

namespace tw6::core::usertext {
namespace {

// Error numbers users quote when they report a failed save.
constexpr int kAudioUnreadableNumber = 421;
constexpr int kNotSavedNumber = 427;
constexpr int kCannotWriteNumber = 428;
// The error number of an auto-sort that could not measure every sample.
constexpr int kAnalysisFailedNumber = 422;

// Error numbers users quote when an imported file was left out.
constexpr int kWrongFormatNumber = 414;
constexpr int kUnreadableNumber = 418;
constexpr int kTooLongNumber = 429;
constexpr int kDamagedNumber = 430;
constexpr int kSilentNumber = 431;
constexpr int kBatchTooLargeNumber = 432;

}  // namespace

std::string zovEditAnalysisFailedText(std::uint32_t count) {
    std::string text = "Could not analyze " + std::to_string(count);
    text += count == 1 ? " sample." : " samples.";
    text += " No samples were moved.";
    return errcode::withErrorNumber(text, kAnalysisFailedNumber);
}

std::string makerSaveFailedText(MakerSaveFailure failure) {
    using errcode::withErrorNumber;
    switch (failure) {
        case MakerSaveFailure::NoSamples: return "Import samples before saving the zov.";
        case MakerSaveFailure::CustomChannel:
            return "ZOV Rudod supports Direct and Room A, B and C. This file contains a custom channel.";
        case MakerSaveFailure::AudioUnreadable:
            return withErrorNumber("One sample's audio could not be read, so the zov was not saved.",
                                   kAudioUnreadableNumber);
        case MakerSaveFailure::NotSaved:
            return withErrorNumber("These edits could not be saved as a zov. Nothing was written.", kNotSavedNumber);
        case MakerSaveFailure::CannotWrite:
            return withErrorNumber("The zov could not be saved there. Check that the folder can be written to and "
                                   "the disk has free space. Any earlier file with that name is unchanged.",
                                   kCannotWriteNumber);
        default: return {};
    }
}

std::string makerSavePathTooLongText() {
    return errcode::withErrorNumber("The zov could not be saved there because the path is too long for the file "
                                    "system. Choose a shorter file name or folder. Any earlier file with that name "
                                    "is unchanged.",
                                    kCannotWriteNumber);
}

std::string makerSaveOutOfMemoryText() {
    return errcode::withErrorNumber("These edits could not be saved as a zov because the memory ran out. Nothing "
                                    "was written. Close other programs and save again.",
                                    kNotSavedNumber);
}

std::string makerSampleUnreadableText(const std::string& sampleName, std::uint64_t uid) {
    return errcode::withErrorNumber("The audio of sample \"" + sampleName + "\" (uid " + std::to_string(uid) +
                                        ") could not be read, so the zov was not saved.",
                                    kAudioUnreadableNumber);
}

std::string makerSampleNotStorableText(const std::string& sampleName, std::uint64_t uid, bool notFinite) {
    return errcode::withErrorNumber("The audio of sample \"" + sampleName + "\" (uid " + std::to_string(uid) +
                                        (notFinite ? ") holds values that are not numbers"
                                                   : ") holds values too large to store (over 120 dB above full "
                                                     "scale)") +
                                        ", so the zov was not saved. Replace or delete the sample.",
                                    kNotSavedNumber);
}

std::string editTooLoudText(const std::string& sampleName, bool notFinite) {
    return "The edit of " + sampleName +
           (notFinite ? " would give its audio values that are not numbers, so it was not applied."
                      : " would make its audio's values too large to store (over 120 dB above full scale), so it "
                        "was not applied. Lower the gain.");
}

std::string makerFileLine(const std::string& fileName, MakerFileFailure kind) {
    using errcode::withErrorNumber;
    switch (kind) {
        case MakerFileFailure::Unreadable:
            return withErrorNumber(fileName + " could not be read as audio and was left out.", kUnreadableNumber);
        case MakerFileFailure::WrongFormat:
            return withErrorNumber(
                fileName + " was left out. ZOV Rudod imports mono or stereo audio recorded at 8 kHz to 384 kHz.",
                kWrongFormatNumber);
        case MakerFileFailure::TooLong:
            return withErrorNumber(fileName + " is too long to import. A sample can hold up to 256 MB of audio.",
                                   kTooLongNumber);
        case MakerFileFailure::Damaged:
            return withErrorNumber(fileName + " contains damaged audio and was left out.", kDamagedNumber);
        case MakerFileFailure::Silent:
            return withErrorNumber(fileName + " is silent and was left out.", kSilentNumber);
        // Damage of another kind, numbered as damage: the values are numbers,
        // but no library could store them.
        case MakerFileFailure::TooLoud:
            return withErrorNumber(fileName +
                                       " was left out: its audio values are too large to store (over 120 dB above "
                                       "full scale).",
                                   kDamagedNumber);
        case MakerFileFailure::AlreadyOnPage: return fileName + " is already on this page.";
        case MakerFileFailure::NotAudio: return fileName + " isn't audio and was skipped.";
        default: return {};
    }
}

std::string makerBatchTooLargeText() {
    return errcode::withErrorNumber("The selection holds more than 512 MB of audio. Import fewer files at a time.",
                                    kBatchTooLargeNumber);
}

}  // namespace tw6::core::usertext
