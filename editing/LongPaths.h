// Paths of any length. The system refuses a path of PATH_MAX bytes or more
// (ENAMETOOLONG), yet a folder tree may go deeper than that: a file found
// by an import's walk below it is still opened and looked at, a stretch of
// folders at a time, each relative to the one before.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tw6::maker {

// open(2) of `path` (with close-on-exec added): the descriptor, or -1 with
// errno set. Links on the way are followed as the whole path's would be, and
// the folders on the way need only be searchable, as for the whole path.
int openLongPath(const std::string& path, int flags);

// stat(2) of `path` (links followed): 0, or -1 with errno set. Nothing is
// opened for reading, so a named pipe cannot block the caller.
int statLongPath(const std::string& path, struct stat& st);

}  // namespace tw6::maker
