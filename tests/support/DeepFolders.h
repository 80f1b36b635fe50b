// A folder tree deeper than the system opens by one path (PATH_MAX, 4,096
// bytes): folders one inside the next, with a file at every level. No path
// to its depths can be used whole, so it is made, changed and removed a
// folder at a time, each opened from the one above.
#pragma once

#include "support/LibraryFiles.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tw6::test {

class DeepTree {
public:
    // Below `top` (made where missing), `levels` folders one inside the next,
    // each named with `nameBytes` bytes of one letter (a, b, c, ... by level),
    // and at every level, `top` included, the file "hit<level>.wav" holding
    // `content(level)`. Folders are open to all (0755), files readable by
    // all (0644).
    DeepTree(const std::string& top, int levels, std::size_t nameBytes, const std::function<Bytes(int level)>& content);
    // Removes all of it, `top` included.
    ~DeepTree();
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    // The folder at `level` (0 is `top`) and the file in it.
    std::string folder(int level) const;
    std::string file(int level) const;
    // The name of the folder at `level` (1 or more) in the one above.
    std::string name(int level) const;
    // Gives the folder at `level` (1 or more) the permission bits `mode`.
    void setMode(int level, mode_t mode) const;

private:
    // The folder at `level`, opened from `top` down; -1 where it cannot be.
    int open(int level) const;

    std::string top_;
    int levels_;
    std::size_t nameBytes_;
};

}  // namespace tw6::test
