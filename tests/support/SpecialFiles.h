// Things in a folder that are not regular files (a named pipe, a socket, a
// device node, a folder), made where a test needs a save or an open to meet
// one, and what a test compares to show that one was left alone.
#pragma once

#include <string>
#include <sys/types.h>

namespace tw6::test {

enum class NodeKind { NamedPipe, Socket, Device, Folder };

// The word the programs use for it: "a named pipe", "a socket", "a device",
// "a folder".
const char* nodeKindWord(NodeKind kind);

// Makes one at `path`. False when this process may not (a device node needs
// root) or the call failed.
bool makeNode(NodeKind kind, const std::string& path);

// What lstat tells of `path` that a replacement would change; equal before
// and after means it was left alone.
struct NodeIdentity {
    bool exists = false;
    mode_t mode = 0;
    dev_t device = 0;   // the device a device node stands for
    ino_t inode = 0;
    off_t size = 0;
    bool operator==(const NodeIdentity&) const = default;
};
NodeIdentity nodeIdentity(const std::string& path);

}  // namespace tw6::test
