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

#include <dirent.h>
#include <sys/types.h>

#include <functional>
#include <memory>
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
    std::function<bool(const std::string& path)> isAudio;  // by the file's name
    // Whether links to folders are entered. A folder reached twice (through a
    // link back to a parent) is then entered once, so the walk ends.
    bool followFolderLinks = false;

    std::vector<std::string> files;           // audio files, in the walk's order
    std::vector<OutOfReachEntry> outOfReach;  // in the walk's order
    std::vector<UnreadableEntry> unreadable;  // in the walk's order

    // Adds what lies below `folder`, however deep: each folder is opened
    // from the one above it, so no path grows too long to open. Hidden names
    // (a leading ".") are passed over and hidden folders not entered; files
    // that are no audio by name, and anything that is neither a regular file
    // nor a folder, are passed over without a word. A folder that cannot be
    // opened or listed ends its walk, what it listed before staying found;
    // one whose permissions stop the walk is out of reach, one the system
    // failed is unreadable, as is a folder, or a file audio by its name,
    // that the system failed to look at. What an entry is comes from the
    // entry itself, as the listing or a look at it says; one that cannot be
    // looked at and whose kind nothing tells (a file system that lists
    // names without their kind) may be a folder, and is named so. Only a
    // name gone since the listing, a dangling link and a loop of links are
    // nothing there. Memory that runs out (ENOMEM from the system too)
    // throws std::bad_alloc.
    void walk(const std::string& folder);

private:
    // An open folder, closed on every way out of the walk of it: memory that
    // runs out deep in a walk unwinds through every folder above, and the
    // program lives on after such an import.
    struct FolderCloser {
        void operator()(DIR* dir) const noexcept;
    };
    using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

    // Opens and lists the folder `name` of the folder open as `parentFd`
    // (`path` names it to the user). Every folder below the one named is
    // opened so, from its parent, so that depth has no limit.
    void enter(int parentFd, const char* name, const std::string& path);
    // Lists `dir`, or says why it could not be opened (`openError`; for
    // EACCES, whether it may still be `searchable`).
    void list(OpenFolder dir, int openError, bool searchable, const std::string& folder);

    std::set<std::pair<dev_t, ino_t>> entered_;
};

// The user's sentence for an entry left out: it names the entry and the
// folder that stops `program`, with the advice for an import.
std::string outOfReachImportText(const std::string& program, const OutOfReachEntry& entry);

// The user's sentence for an entry the system failed to list or look at.
std::string unreadableImportText(const UnreadableEntry& entry);

}  // namespace tw6::maker
