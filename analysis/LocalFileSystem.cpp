#include "analysis/LocalFileSystem.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace tw6::lib {

namespace {

// File systems whose pages are read from this machine's own block devices or
// memory. Anything else (NFS, SMB, FUSE, 9p, and every file system not named
// here) is read, not mapped.
constexpr unsigned long kLocalMagics[] = {
    EXT4_SUPER_MAGIC,  // ext2, ext3 and ext4 share it
    XFS_SUPER_MAGIC,
    BTRFS_SUPER_MAGIC,
    TMPFS_MAGIC,
    RAMFS_MAGIC,
    F2FS_SUPER_MAGIC,
    OVERLAYFS_SUPER_MAGIC,  // a container's root: files written there lie in its local upper layer
    // Not in every kernel's header: as each file system's sources define them.
    0x2fc12fc1,  // zfs
    0x5346544e,  // ntfs
    0x4d44,      // msdos, vfat
    0x2011bab0,  // exfat
    0x3153464a,  // jfs
    0xca451a4e,  // bcachefs (BCACHEFS_SUPER_MAGIC; 0xcafe4a11 is the BPF file system's)
};

}  // namespace

bool localFileSystemMagic(unsigned long magic) {
    for (unsigned long local : kLocalMagics)
        if (magic == local) return true;
    return false;
}

bool onLocalFileSystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    return localFileSystemMagic(static_cast<unsigned long>(info.f_type));
}

}  // namespace tw6::lib
