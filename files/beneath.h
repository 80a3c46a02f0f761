// The one way the file routines open a directory by a path: beneath a directory held open,
// following no symbolic link and, where asked, crossing no mount; and the identity of a drive's
// root. Internal to the file routines.
#pragma once

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "sysutils.h"

namespace platform_detail {
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    void Reset(int fd)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Which mounted file system an open file lies on; the mount id also tells bind mounts apart.
struct Volume {
    unsigned major = 0, minor = 0;
    std::uint64_t mount = 0;
    bool hasMount = false;

    bool Same(const Volume& other) const
    {
        return major == other.major && minor == other.minor &&
               (!hasMount || !other.hasMount || mount == other.mount);
    }
    // Whether both lie on one mount: told by the mount id where the kernel gives it, as a
    // btrfs subvolume has a device number of its own on its parent's mount; else by the device.
    bool OnSameMount(const Volume& other) const
    {
        if (hasMount && other.hasMount) return mount == other.mount;
        return major == other.major && minor == other.minor;
    }
};

int VolumeOf(int fd, Volume& volume, unsigned* mode = nullptr);

// Opens the directory that path (host form: names joined by "/", shorter than PATH_MAX) names
// beneath from, with mode (O_PATH, O_RDONLY) into out: never through a symbolic link, never
// above from, and with sameMount never onto another mount; an absolute path is opened from "/"
// (from AT_FDCWD). openat2 where the kernel has it; where it does not, one component at a time,
// each checked to lie on from's mount.
int OpenBeneath(int from, const char* path, int mode, bool sameMount, Fd& out);
} // namespace platform_detail

// What a drive's root directory was when the drive table was made: every use of the drive
// checks that its root is still that directory, and holds nothing open in between.
struct TRootId {
    AnsiString Path{}; // the root's path then, with no symbolic link in it
    std::uint64_t Device = 0, Inode = 0, Mount = 0;
    bool HasMount = false;
    int Error = ENOENT; // 0 when the root was found; else why not
};

namespace platform_detail {
// The identity of the directory at root now, by its path without links.
TRootId PinRoot(const AnsiString& root);
// Opens the absolute path through no symbolic link, with flags, into fd.
int OpenWithoutLinks(const AnsiString& path, int flags, Fd& fd);
// Opens the root that pin identified by the path it had then, through no symbolic link, and only
// if it is still the same directory (errDriveChanged otherwise).
int OpenPinnedRoot(const TRootId& pin, int flags, Fd& root);
// The identity of the directory open as fd (its Path and Error left alone).
int RootIdOf(int fd, TRootId& id);
} // namespace platform_detail
