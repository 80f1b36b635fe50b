// Whether a file lies on a file system of this machine's own disks or memory.
// A file mapped into memory is read by touching its pages, and a page that
// cannot be read (a network or FUSE file system that loses its server, a
// file cut short by someone else) ends the process with SIGBUS instead of
// failing a read. Files are mapped only where that cannot happen but by a
// failing disk.
#pragma once

namespace tw6::lib {

// True when the file open at `fd` lies on one of the local file systems
// known here (ext2/3/4, xfs, btrfs, tmpfs, f2fs and the like); false for any
// other, and when the file system cannot be asked.
bool onLocalFileSystem(int fd);

// True when `magic`, a file system type as statfs reports it in f_type, is
// one of those local file systems.
bool localFileSystemMagic(unsigned long magic);

}  // namespace tw6::lib
