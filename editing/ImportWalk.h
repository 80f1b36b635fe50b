// The walk of a folder named for an import, shared by both programs: every
// audio file below it, and what its permissions keep out of reach. A folder
// this user may list but not search shows its names, yet none of them can be
// opened; one it may not list hides what it holds. Neither may pass without a
// word, nor be blamed on the audio: each file the import would have read
// there, and each folder it would have entered, is given back with the folder
// that stops it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tw6::maker {

// A file or folder of an imported folder that the walk could not reach.
struct OutOfReachEntry {
    std::string path;    // what was left out
    std::string folder;  // the folder whose permissions keep it out of reach (for a folder not opened, that
                         // folder itself, where links lead)
    bool unlisted = false;  // `folder` may be searched but not listed, rather than not searched
    bool operator==(const OutOfReachEntry&) const = default;
};

struct ImportFolderWalk {
    std::function<bool(const std::string& path)> isAudio;  // by the file's name
    // Whether links to folders are entered. A folder reached twice (through a
    // link back to a parent) is then entered once, so the walk ends.
    bool followFolderLinks = false;

    std::vector<std::string> files;           // audio files, in the walk's order
    std::vector<OutOfReachEntry> outOfReach;  // in the walk's order

    // Adds what lies below `folder`. Hidden names (a leading ".") are passed
    // over and hidden folders not entered; files that are no audio by name,
    // and anything that is neither a regular file nor a folder, are passed
    // over without a word. An error other than a permission ends the walk of
    // the folder it happens in; memory that runs out (ENOMEM from the
    // system too) throws std::bad_alloc.
    void walk(const std::string& folder);

private:
    std::set<std::pair<dev_t, ino_t>> entered_;
};

// The user's sentence for an entry left out: it names the entry and the
// folder that stops `program`, with the advice for an import.
std::string outOfReachImportText(const std::string& program, const OutOfReachEntry& entry);

}  // namespace tw6::maker
