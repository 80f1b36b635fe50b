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

}  // namespace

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

}  // namespace tw6::core::usertext
