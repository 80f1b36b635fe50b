// A folder tree deeper than the system opens by one path (PATH_MAX, 4,096
// bytes): folders one inside the next, with a file at every level. No path
// to its depths can be used whole, so it is made, changed and removed a
// folder at a time, each opened from the one above.
#pragma once

#include "support/LibraryFiles.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tw6::test {

class DeepTree {
public:
    // Below `top` (made where missing), `levels` folders one inside the next,
    // each named with `nameBytes` bytes of one letter (a, b, c, ... by level),
    // and at every level that `content(level)` gives bytes for, `top`
    // included, the file "hit<level>.wav" holding them. Folders are open to
    // all (0755), files readable by all (0644).
    // Where `sideContent(level)` gives bytes, a level but the deepest also
    // holds a folder "side" beside the next level's, with "side<level>.wav"
    // in it unless the bytes are none: a walk that goes deeper has then
    // entered it already, or has it left to enter, as the order it takes
    // names in falls. Either comes first at some levels whatever that order
    // is: by name, "side" sorts after the next level's name (a to s) or
    // before it (t to z); it is made before that folder at every third
    // level and after it at the others; a hashed listing mixes them.
    DeepTree(const std::string& top, int levels, std::size_t nameBytes,
             const std::function<std::optional<Bytes>(int level)>& content,
             const std::function<std::optional<Bytes>(int level)>& sideContent = {});
    // Removes all of it, `top` included, and whatever else is inside: a
    // folder at a time, so that neither the stack nor the descriptors this
    // takes grow with the depth.
    ~DeepTree();
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    // The folder at `level` (0 is `top`) and the file in it.
    std::string folder(int level) const;
    std::string file(int level) const;
    // The file of the side folder at `level`.
    std::string sideFile(int level) const;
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
