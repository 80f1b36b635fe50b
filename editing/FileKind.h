// What a path names when it is there but is not a regular file, in the words
// a user reads in a refusal. Audio and libraries are only ever read from and
// written to regular files: a FIFO blocks whoever opens it until a writer
// comes, a device such as /dev/zero never ends, and both are met through a
// link as easily as by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw6::maker {

// "a folder", "a device", "a named pipe", "a socket" or "not a file" for a path
// that is there (links followed) but is no regular file; "a loop of symbolic
// links", or "out of reach (...)" when a folder on the way may not be
// searched, for a path whose file cannot be told; nothing for a regular file
// or a path that names nothing (a dangling link included). The path is only
// looked at, never opened, so a FIFO cannot block the caller.
std::optional<std::string> notRegularFileKind(const std::string& path);

// What notRegularFileKind says of a path that a folder on its way keeps from
// being looked at.
inline constexpr std::string_view kOutOfReachKind = "out of reach (a folder on its way may not be searched)";

// Whether a failed look at a path (stat, opening a folder) with the
// system's `error` failed as a look, rather than answering what is there:
// false for no such name (ENOENT, ENOTDIR), a loop of links (ELOOP), a path
// too long (ENAMETOOLONG) and a folder on the way that may not be searched
// (EACCES), which each tell the caller something; true for every other
// error (EIO of a failing disk or a dropped share among them), where the
// path may well hold a file or folder that could not be looked at.
bool checkFailed(int error);

// The folder on the way to `path` that this process may not search (its
// permissions give this user no search), when that is why nothing can be
// told about `path`; nothing otherwise. Links on the way are followed, so the
// folder may lie where a link leads. A relative path starts at the current
// folder.
std::optional<std::string> unsearchableFolderOn(const std::string& path);

}  // namespace tw6::maker
