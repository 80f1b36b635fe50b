// The walk of a folder named for an import, shared by both programs: every
// audio file below it, and what its permissions keep out of reach. A folder
// this user may list but not search shows its names, yet none of them can be
// opened; one it may not list hides what it holds. Neither may pass without a
// word, nor be blamed on the audio: each file the import would have read
// there, and each folder it would have entered, is given back with the folder
// that stops it. Nor may a folder whose listing the system fails, or an entry
// it fails to look at (a failing disk, a dropped share): each is given back
// with the system's reason, never taken for nothing there.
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

// A file or folder of an imported folder that the system failed to list or
// to look at: it is there, and may hold audio.
struct UnreadableEntry {
    std::string path;
    int error = 0;         // the system's errno
    bool listing = false;  // `path` is a folder that could not be opened or listed, not an entry not looked at
    bool operator==(const UnreadableEntry&) const = default;
};

struct ImportFolderWalk {
    // The descriptors a walk holds open at most, however deep the tree: the
    // shallowest folder it has yet to finish, the deepest ones, and one it
    // is opening. A folder between them is closed and opened again when the
    // walk comes back to it, so a tree deeper than the descriptors this
    // process may open (ulimit -n) is still searched whole.
    static constexpr int kMostOpenFolders = 16;

    std::function<bool(const std::string& path)> isAudio;  // by the file's name
    // Whether links to folders are entered. A folder reached twice (through a
    // link back to a parent) is then entered once, so the walk ends.
    bool followFolderLinks = false;

    std::vector<std::string> files;           // audio files, in the walk's order
    std::vector<OutOfReachEntry> outOfReach;  // in the walk's order
    std::vector<UnreadableEntry> unreadable;  // in the walk's order

    // Adds what lies below `folder`, however deep: each folder is opened
    // from the one above it, so no path grows too long to open, and the
    // folders still to be entered are kept on the heap, so neither the
    // thread's stack nor the descriptors (kMostOpenFolders) the walk takes
    // grow with the depth. Hidden names (a leading ".") are passed over and
    // hidden folders not entered; files that are no audio by name, and
    // anything that is neither a regular file nor a folder, are passed over
    // without a word. A folder that cannot be opened or listed ends its
    // walk, what it listed before staying found; one whose permissions stop
    // the walk is out of reach, one the system failed is unreadable, as is a
    // folder, or a file audio by its name, that the system failed to look
    // at. What an entry is comes from the entry itself, as the listing or a
    // look at it says; one that cannot be looked at and whose kind nothing
    // tells (a file system that lists names without their kind) may be a
    // folder, and is named so. Only a name gone since the listing, a
    // dangling link and a loop of links are nothing there. A folder closed
    // on the way down that cannot be found again as it was (the tree moved
    // under the walk) has each sub-folder it had left named unreadable,
    // with the reason. Memory that runs out (ENOMEM from the system too)
    // throws std::bad_alloc. The order of `files` is the walk's own: a
    // folder's files in the order listed, then its sub-folders' in the
    // order of their names.
    void walk(const std::string& folder);

private:
    // One walk of one folder named: the folders on its way down, each
    // closed on every way out of the walk (memory that runs out deep in a
    // walk unwinds through all of them, and the program lives on after such
    // an import).
    class Walker;

    std::set<std::pair<dev_t, ino_t>> entered_;
};

// The user's sentence for an entry left out: it names the entry and the
// folder that stops `program`, with the advice for an import.
std::string outOfReachImportText(const std::string& program, const OutOfReachEntry& entry);

// The user's sentence for an entry the system failed to list or look at.
std::string unreadableImportText(const UnreadableEntry& entry);

}  // namespace tw6::maker
