// The save snapshot: everything a save writes, prepared from an edit without
// touching a file. The edit is projected onto a zov 6 model, named, its
// channels checked and its room samples paired, and every sample's current
// audio becomes one raw 32-bit float payload whose facts (rate, channels,
// frames, peak, rms, content hash, peak picture) are filled in on its row.
#pragma once

#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "format/Result.h"

#include <cstdint>
#include <string>

namespace tw6::ui::zovedit::logic {
class ZovEditViewModel;
}

namespace tw6::maker {

// The library's creator as every save of this system records it.
inline constexpr const char* kSavedCreator = "ZOV Rudod";

// The model of the edit held by `viewModel` as a save names and credits it:
// the projection onto the opened library's model, before the rows and audio
// are settled. Changes nothing.
fmt::Result<fmt::Zov6Model> savedModel(const ui::zovedit::logic::ZovEditViewModel& viewModel,
                                       const std::string& name);

// The export of the edit held by `viewModel`, named `name`. Changes neither
// the edit nor any file. On failure `*failure` (when given) receives the kind:
// NoSamples, CustomChannel, AudioUnreadable or NotSaved; on success it is left
// alone. When the kind is AudioUnreadable, `*unreadableSample` (when given)
// receives the uid of the sample whose audio could not be read; when a
// sample's audio holds values that are not finite or too large to store
// (AudioValues.h), the kind is NotSaved, `*unreadableSample` receives its
// uid and the error's message is the user's sentence naming it. Room samples
// that cannot be paired are notes of the export, not failures: the caller
// decides what they mean.
fmt::Result<Export> snapshot(const ui::zovedit::logic::ZovEditViewModel& viewModel, const std::string& name,
                             core::usertext::MakerSaveFailure* failure, std::uint64_t* unreadableSample = nullptr);

}  // namespace tw6::maker
