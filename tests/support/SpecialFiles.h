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

// The ways a program's private folder can fail to be its own: a link to a
// private folder elsewhere, a folder open to everyone, another user's.
enum class ForeignFolder { LinkToPrivate, OpenToAll, AnotherUsers };
inline constexpr ForeignFolder kForeignFolders[] = {ForeignFolder::LinkToPrivate, ForeignFolder::OpenToAll,
                                                    ForeignFolder::AnotherUsers};
const char* foreignFolderName(ForeignFolder kind);

// What the program named `program` says is wrong with it, after "Its
// folder for working copies, <folder>,".
std::string foreignFolderProblem(ForeignFolder kind, const std::string& program);

// Whether this process may make it: only root can give a folder away.
bool mayMakeForeignFolder(ForeignFolder kind);

// Makes it at `own`; a link leads to a private folder made at `elsewhere`.
// False when a call failed.
bool makeForeignFolder(ForeignFolder kind, const std::string& own, const std::string& elsewhere);

// Whether it still holds nothing (through a link, the folder it leads to).
bool foreignFolderIsEmpty(const std::string& own, const std::string& elsewhere);

// Removes it, and the folder a link led to.
void removeForeignFolder(const std::string& own, const std::string& elsewhere);

}  // namespace tw6::test
