// The resolver of every path the file routines open, and the pin of a drive's root.
#include "beneath.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>

namespace platform_detail {
// The empty path with AT_EMPTY_PATH asks about fd itself, so no name is looked up again and an
// O_PATH descriptor will do.
int VolumeOf(int fd, Volume& volume, unsigned* mode)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_MNT_ID, &stx) != 0)
        return errno;
    volume.major = stx.stx_dev_major;
    volume.minor = stx.stx_dev_minor;
    // The kernel reports in stx_mask which fields it filled; without this bit the mount id must
    // not be compared.
    volume.hasMount = (stx.stx_mask & STATX_MNT_ID) != 0;
    volume.mount = stx.stx_mnt_id;
    if (mode) *mode = stx.stx_mode;
    return 0;
}

int OpenBeneath(int from, const char* path, int mode, bool sameMount, Fd& out)
{
    constexpr int dirFlags = O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    const bool absolute = path[0] == '/';
    // Zeroed because openat2 rejects a nonzero how.mode when no file is created.
    open_how how{};
    how.flags = static_cast<decltype(how.flags)>(mode | dirFlags);
    // RESOLVE_BENEATH refuses absolute paths outright, so it is set for relative ones only.
    how.resolve =
        RESOLVE_NO_SYMLINKS | (absolute ? 0 : RESOLVE_BENEATH) | (sameMount ? RESOLVE_NO_XDEV : 0);
    const long fd = syscall(SYS_openat2, from, path, &how, sizeof how);
    if (fd >= 0) {
        out.Reset(static_cast<int>(fd));
        return 0;
    }
    // Kernels without it say ENOSYS; some sandboxes refuse unknown calls with EPERM.
    if (errno != ENOSYS && errno != EPERM) return errno;
    Fd top;
    if (absolute) {
        while (*path == '/')
            ++path;
        // Only the last directory gets the caller's mode. Those on the way are opened with O_PATH,
        // which needs no read permission on them.
        top.Reset(::open("/", (*path ? O_PATH : mode) | dirFlags));
        if (top.Get() < 0) return errno;
        if (!*path) {
            out.Reset(top.Release());
            return 0;
        }
        from = top.Get();
    }
    // The walk cuts the path at each slash in place, so it needs a writable copy.
    char copy[PATH_MAX];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof copy) return ENAMETOOLONG;
    std::memcpy(copy, path, length + 1);
    Volume start;
    if (sameMount)
        if (const int e = VolumeOf(from, start)) return e;
    Fd dir;
    for (char* name = copy;;) {
        char* slash = std::strchr(name, '/');
        // EXDEV is also what openat2 returns for an escape from a relative start or a crossed
        // mount, so callers see one code either way.
        if (slash) *slash = '\0';
        // A name ".." would climb above from.
        if (std::strcmp(name, "..") == 0) return EXDEV;
        const int at = dir.Get() >= 0 ? dir.Get() : from;
        const int next = ::openat(at, name, (slash ? O_PATH : mode) | dirFlags);
        if (next < 0) return errno;
        // Closes the parent only now that the child is open. For "a/b/c", a and b are O_PATH steps
        // and c is opened with mode.
        dir.Reset(next);
        // Checked at each step, since a path could leave the mount and come back to it further
        // down.
        if (sameMount) {
            Volume volume;
            if (const int e = VolumeOf(next, volume)) return e;
            if (!volume.OnSameMount(start)) return EXDEV;
        }
        if (!slash) break;
        name = slash + 1;
    }
    out.Reset(dir.Release());
    return 0;
}

int OpenWithoutLinks(const AnsiString& path, int flags, Fd& fd)
{
    // Relative paths are refused, so AT_FDCWD never brings in the current folder.
    if (path.empty() || path[0] != '/') return ENOENT;
    return OpenBeneath(AT_FDCWD, path.c_str(), flags, false, fd);
}

int RootIdOf(int fd, TRootId& id)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &stx) != 0) return errno;
    id.Device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.Inode = stx.stx_ino;
    id.HasMount = (stx.stx_mask & STATX_MNT_ID) != 0;
    id.Mount = stx.stx_mnt_id;
    return 0;
}

namespace {
// Mount ids count only if both sides have one. The same device and inode under mount 30, then 45,
// is a changed root; with either id unknown it passes as the same.
bool SameRoot(const TRootId& was, const TRootId& now)
{
    return was.Device == now.Device && was.Inode == now.Inode &&
           (!was.HasMount || !now.HasMount || was.Mount == now.Mount);
}
} // namespace

TRootId PinRoot(const AnsiString& root)
{
    TRootId pin;
    char* real = realpath(root.c_str(), nullptr);
    if (!real) {
        pin.Error = errno;
        return pin;
    }
    pin.Path = real;
    std::free(real);
    Fd opened;
    // Opened by the resolved path with links refused, so a link put there since realpath gives an
    // error and is not followed. Error becomes 0 only once the identity has been read too.
    pin.Error = OpenWithoutLinks(pin.Path, O_PATH, opened);
    if (pin.Error == 0) pin.Error = RootIdOf(opened.Get(), pin);
    return pin;
}

int OpenPinnedRoot(const TRootId& pin, int flags, Fd& root)
{
    if (pin.Error) return pin.Error;
    const int e = OpenWithoutLinks(pin.Path, flags, root);
    // A link or a file where a directory of the path was.
    if (e == ELOOP || e == ENOTDIR) return errDriveChanged;
    if (e) return e;
    TRootId now;
    // The identity is read from the descriptor being handed out, not from the path, so the
    // directory compared is the one the caller uses.
    if (const int id = RootIdOf(root.Get(), now)) return id;
    if (!SameRoot(pin, now)) {
        // Closed here so that the caller is not left holding a different directory.
        root.Reset(-1);
        return errDriveChanged;
    }
    return 0;
}
} // namespace platform_detail
