// Resolution of program paths beneath a drive root, the one way the file routines reach a
// file: no link followed, no mount crossed. Internal to the file routines.
#pragma once

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "drives.h"
#include "files.h"

namespace platform_detail {
// Records error for GetLastError and returns it.
int Fail(int error);
// The attribute bits of a file of that mode; hidden: its name begins with ".".
int Attributes(mode_t mode, bool hidden);
// Whether the last component of a host path begins with ".".
bool HiddenName(std::string_view name);
// The identity of the file name names in dir, not following a final link (an empty name: dir
// itself); with mode, its type and permission bits from the same look.
int IdAt(int dir, const char* name, TFileId& id, unsigned* mode = nullptr);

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
};

int VolumeOf(int fd, Volume& volume, unsigned* mode = nullptr);

// Where a path leads: an open directory and the last component of the path in it.
struct Place {
    Fd dir;
    int root = -1; // the drive's root, held open by the caller: not opened again, not owned
    int dirfd = AT_FDCWD;
    bool drive = false;
    bool atRoot = false;    // the directory is the drive's root
    bool hasLast = false;   // false for "X:" and "X:\", the root itself
    std::string_view last;  // as the program spelled it
    const char* hostLast{}; // NUL-terminated host form of last
    char buffer[NAME_MAX + 1];

    // Where the next step of a resolution starts: the directory opened last, else the root.
    int From() const { return dir.Get() >= 0 ? dir.Get() : root; }
};

// The pin of a drive on a file system that may stop answering, which is identified only where
// it is opened, in a guarded call.
constexpr int kPinWhenOpened = errDriveChanged + 1;
// Identifies the root of a drive that enters the table (TDrive::Pin).
void PinDriveRoot(TDrive& drive);
// Opens the root directory of drive with flags (O_PATH, O_RDONLY) into root: by the path it
// had when the table was made, through no symbolic link, and only if it is still the same
// directory (errDriveChanged otherwise).
int OpenDriveRoot(const TDrive& drive, int flags, Fd& root);
// Opens the directory that holds the path's last component. A drive path is resolved from
// the drive root one component at a time, never through a symbolic link and never onto
// another file system. readable: the directory is opened for listing (last is a mask).
int Resolve(const AnsiString& path, bool readable, Place& place);
// The status of the last component of a path, without following it.
int StatLast(const AnsiString& name, struct stat& st, bool& hidden);
} // namespace platform_detail
