// An import's files read and prepared on every core of the machine, with one
// outcome per file in the files' order, exactly as reading and preparing them
// one after another would leave them: the same samples, the same files left
// out for the same reasons, and the same file where the walk stops (the one
// that takes the prepared audio past the import's limit, or a cancel). The
// recipe tool's import step and the desktop program's import job both walk
// their files through here. Memory that runs out stops the whole walk, as it
// would stop a loop: it says nothing about the file being read.
#pragma once

#include "editing/AudioReader.h"
#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "format/Result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tw6::maker {

enum class ImportFileState {
    Prepared,         // `sample` holds the prepared recording
    NotAudio,         // no registered format claims the file's name
    AlreadyImported,  // its key was met earlier in the walk or is live in the library
    Failed,           // not read or not prepared; `failure` says why
    OverBatch,        // its audio took the walk past the limit: the walk stopped here
};

struct ImportFileOutcome {
    ImportFileState state = ImportFileState::Failed;
    core::usertext::MakerFileFailure failure = core::usertext::MakerFileFailure::Unreadable;
    std::string readError;  // the system's reason where `failure` is ReadFailed
    Sample sample;
};

// What one walk is given; every function is called from several threads at
// once, except `keyOf` and `isAudio`, which run on the calling thread first.
struct ImportBatchInputs {
    std::function<bool(const std::string& path)> isAudio;
    // The whole file decoded, as the audio reader gives it, through the
    // workspace of the worker that reads it (AudioReader::readReusing).
    std::function<fmt::Result<Sample>(const std::string& path, core::usertext::MakerFileFailure& failure,
                                      DecodeWorkspace& workspace)>
        read;
    // The file's import key for the destination.
    std::function<std::string(const std::string& path)> keyOf;
    std::set<std::string> liveKeys;  // keys of files already in the library
    ImportSettings settings;
    std::uint64_t maxBatchBytes = 0;  // prepared audio the walk may keep
    const std::atomic<bool>* cancel = nullptr;  // polled before and after each file and inside its measurement
    // Called once per file that ended as a prepared sample or a failure, in
    // file order, for a progress count; from any of the walk's threads.
    std::function<void()> fileDone;
    std::size_t workers = 1;  // threads that read and prepare, the calling one included
};

struct ImportBatch {
    // One per file, in order, up to the one the walk stopped at (an
    // OverBatch last entry) or up to the cancel (the file that saw it left
    // out), or for every file.
    std::vector<ImportFileOutcome> files;
    bool cancelled = false;
};

// Throws std::bad_alloc, once every worker has stopped and what they
// prepared is freed, when memory ran out for a file the walk reached: no
// file is then left out for want of memory, and the caller stops the import.
ImportBatch prepareImportBatch(const std::vector<std::string>& paths, const ImportBatchInputs& inputs);

}  // namespace tw6::maker
