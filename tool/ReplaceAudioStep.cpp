// The replace-audio step: one sample's audio is replaced in place by an audio
// file, decoded and prepared exactly like an import. The sample keeps its
// identity and placement; its hit measurement is cleared, so the next
// auto-sort measures the new audio.
#include "tool/Session.h"

#include "editing/FailureTexts.h"
#include "editing/FileKind.h"
#include "editing/SamplePreparation.h"
#include "editing/ZovEditViewModel.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace tw6::maker::cli {

using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;
using ui::zovedit::logic::ZChip;

std::optional<json::Value> Session::stepReplaceAudio(const json::Value& step, Failure& failure) {
    static const json::Value kAbsent;
    const json::Value* ref = step.find("sample");
    const auto uid = oneSample(ref ? *ref : kAbsent, failure);
    if (!uid) return std::nullopt;
    std::string file;
    if (!getPath(step, "file", file, true, failure)) return std::nullopt;
    ImportSettings settings;
    if (!importSettings(step, settings, failure)) return std::nullopt;

    const std::string path = absolute(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec) {
        // A folder reads as no file, as it always has; a FIFO or a device
        // is there, and is said to be no regular file.
        const auto kind = notRegularFileKind(path);
        if (kind && !std::filesystem::is_directory(path, ec))
            return none(failure, "not_found", path + " is " + *kind + ", not a regular file.");
        return none(failure, "not_found", "There is no file at " + path + ".");
    }

    MakerFileFailure kind = MakerFileFailure::Unreadable;
    std::optional<Sample> prepared;
    std::string readError;
    if (reader.read) {
        auto decoded = reader.read(path, kind);
        if (!decoded.ok() && kind == MakerFileFailure::ReadFailed) readError = decoded.error().message;
        if (decoded.ok()) {
            auto ready = prepareSample(std::move(decoded.value()), settings, {}, &kind);
            if (ready.ok()) prepared = std::move(ready.value());
        }
    }
    if (!prepared) {
        const std::string name = std::filesystem::path(path).filename().string();
        return none(failure, fileFailureKind(kind), makerFileLine(name, kind, readError));
    }

    const int channels = static_cast<int>(prepared->channels);
    const int rate = static_cast<int>(prepared->rate);
    if (!viewModel->replaceSampleAudio(*uid, std::move(prepared->pcm), channels, rate, prepared->playbackStart,
                                       prepared->playbackEnd)) {
        // The audio in force is read to be kept for undo: a disk that fails
        // the working copy then is named, not the sample.
        if (failWorkingCopyRead(core::usertext::WorkingCopyUse::Edit, failure)) return std::nullopt;
        return none(failure, "refused", "The audio of sample " + std::to_string(*uid) + " could not be replaced.");
    }

    const ZChip* chip = editModel().chipByUid(*uid);
    if (chip == nullptr)
        return none(failure, "refused", "The audio of sample " + std::to_string(*uid) + " could not be replaced.");
    json::Value result = sampleJson(*chip);
    result.set("file", json::string(path));
    return result;
}

}  // namespace tw6::maker::cli
