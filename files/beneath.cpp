// Drive roots checked against what the drive table recorded, and resolution of program paths
// beneath them: openat2 where the kernel has it, one component at a time where it does not.
#include "beneath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/openat2.h>
#include <span>
#include <sys/syscall.h>
#include <sys/sysmacros.h>

namespace platform_detail {
namespace {
// The NUL-terminated host form of a name that ParseProgramPath accepted.
void ToHostName(std::string_view name, char (&host)[NAME_MAX + 1])
{
    for (std::size_t i = 0; i < name.size(); ++i)
        host[i] = HostChar(name[i]);
    host[name.size()] = '\0';
}

// Opens the directories below the drive root that dirs names, following no link and crossing
// no mount: as many names at a time as one path may hold where the kernel can (each further
// step starts from the directory the last one opened, so depth is no limit), else one
// component at a time.
int OpenBeneath(Place& place, std::span<const std::string_view> dirs, int finalMode)
{
    constexpr int dirFlags = O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    char path[PATH_MAX];
    bool stepwise = false;
    Volume root;
    for (std::size_t at = 0; at < dirs.size();) {
        std::size_t length = 0, end = at;
        for (; end < dirs.size() && length + dirs[end].size() + 2 <= sizeof path; ++end) {
            if (length) path[length++] = '/';
            for (const char c : dirs[end])
                path[length++] = HostChar(c);
        }
        path[length] = '\0';
        const int mode = end == dirs.size() ? finalMode : O_PATH;
        if (!stepwise) {
            open_how how{};
            how.flags = static_cast<decltype(how.flags)>(mode | dirFlags);
            how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
            const long fd = syscall(SYS_openat2, place.From(), path, &how, sizeof how);
            if (fd >= 0) {
                place.dir.Reset(static_cast<int>(fd));
                at = end;
                continue;
            }
            // Kernels without it say ENOSYS; some sandboxes refuse unknown calls with EPERM.
            if (errno != ENOSYS && errno != EPERM) return errno;
            stepwise = true;
            if (const int e = VolumeOf(place.From(), root)) return e;
        }
        for (char* name = path;;) {
            char* slash = std::strchr(name, '/');
            if (slash) *slash = '\0';
            const int next = ::openat(place.From(), name, (slash ? O_PATH : mode) | dirFlags);
            if (next < 0) return errno;
            place.dir.Reset(next);
            Volume volume;
            if (const int e = VolumeOf(next, volume)) return e;
            if (!volume.Same(root)) return EXDEV;
            if (!slash) break;
            name = slash + 1;
        }
        at = end;
    }
    return 0;
}
} // namespace

int VolumeOf(int fd, Volume& volume, unsigned* mode)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_MNT_ID, &stx) != 0)
        return errno;
    volume.major = stx.stx_dev_major;
    volume.minor = stx.stx_dev_minor;
    volume.hasMount = (stx.stx_mask & STATX_MNT_ID) != 0;
    volume.mount = stx.stx_mnt_id;
    if (mode) *mode = stx.stx_mode;
    return 0;
}

namespace {
// Opens the directory of an absolute path through no symbolic link: with openat2 where the
// kernel has it, else one component at a time from "/".
int OpenWithoutLinks(const AnsiString& path, int flags, Fd& fd)
{
    constexpr int dirFlags = O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    open_how how{};
    how.flags = static_cast<decltype(how.flags)>(flags | dirFlags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long got = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (got >= 0) {
        fd.Reset(static_cast<int>(got));
        return 0;
    }
    if (errno != ENOSYS && errno != EPERM) return errno;
    if (path.empty() || path[0] != '/') return ENOENT;
    const std::size_t first = path.find_first_not_of('/');
    fd.Reset(::open("/", (first == AnsiString::npos ? flags : O_PATH) | dirFlags));
    if (fd.Get() < 0) return errno;
    for (std::size_t at = first; at != AnsiString::npos;) {
        const std::size_t end = path.find('/', at);
        const AnsiString name = path.substr(at, end == AnsiString::npos ? end : end - at);
        at = path.find_first_not_of('/', end);
        const int next =
            ::openat(fd.Get(), name.c_str(), (at == AnsiString::npos ? flags : O_PATH) | dirFlags);
        if (next < 0) return errno;
        fd.Reset(next);
    }
    return 0;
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

bool SameRoot(const TRootId& was, const TRootId& now)
{
    return was.Device == now.Device && was.Inode == now.Inode &&
           (!was.HasMount || !now.HasMount || was.Mount == now.Mount);
}
} // namespace

void PinDriveRoot(TDrive& drive)
{
    TRootId pin;
    char* real = realpath(drive.Root.c_str(), nullptr);
    if (!real) {
        pin.Error = errno;
        drive.Pin = pin;
        return;
    }
    pin.Path = real;
    std::free(real);
    Fd root;
    pin.Error = OpenWithoutLinks(pin.Path, O_PATH, root);
    if (pin.Error == 0) pin.Error = RootIdOf(root.Get(), pin);
    drive.Pin = std::move(pin);
}

int OpenDriveRoot(const TDrive& drive, int flags, Fd& root)
{
    if (drive.Pin.Error == kPinWhenOpened) {
        // Identified now, in the guarded call that opens it: nothing older to compare with.
        TDrive now = drive;
        PinDriveRoot(now);
        if (now.Pin.Error) return now.Pin.Error;
        return OpenDriveRoot(now, flags, root);
    }
    if (drive.Pin.Error) return drive.Pin.Error;
    const int e = OpenWithoutLinks(drive.Pin.Path, flags, root);
    // A link or a file where a directory of the path was.
    if (e == ELOOP || e == ENOTDIR) return errDriveChanged;
    if (e) return e;
    TRootId now;
    if (const int id = RootIdOf(root.Get(), now)) return id;
    if (!SameRoot(drive.Pin, now)) {
        root.Reset(-1);
        return errDriveChanged;
    }
    return 0;
}
} // namespace platform_detail

AnsiString DriveChangedText(char letter)
{
    using namespace platform_detail;
    const TDrive* drive = FindDrive(letter);
    // A root that may stop answering is not asked on the window's thread.
    if (!drive || drive->Pin.Error == kPinWhenOpened) return "";
    Fd root;
    if (OpenDriveRoot(*drive, O_PATH, root) != errDriveChanged) return "";
    const AnsiString& path = drive->Pin.Path;
    AnsiString what = "another folder is there now";
    // The first directory on the way that is no longer one.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const AnsiString prefix = path.substr(0, end);
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0) break;
        const bool last = end == AnsiString::npos;
        const AnsiString it = last ? "it" : prefix;
        if (S_ISLNK(st.st_mode)) {
            what = it + " is now a symbolic link";
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            what = it + " is no folder now";
            break;
        }
        if (!last) continue;
        TRootId now;
        if (OpenWithoutLinks(path, O_PATH, root) == 0 && RootIdOf(root.Get(), now) == 0) {
            if (now.Device != drive->Pin.Device)
                what = "another volume is there now";
            else if (now.Inode == drive->Pin.Inode)
                what = "its volume was mounted again";
        }
        break;
    }
    return "Drive " + AnsiString(1, UpCase(letter)) + ": is no longer " + path + ": " + what;
}

namespace platform_detail {

// Opens the directory that holds the path's last component. A drive path is resolved from
// the drive root one component at a time, never through a symbolic link and never onto
// another file system. readable: the directory is opened for listing (last is a mask).
int Resolve(const AnsiString& path, bool readable, Place& place)
{
    if (path.find('\0') != AnsiString::npos) return EINVAL;
    const int dirFlags = O_DIRECTORY | O_CLOEXEC;
    if (!IsDrivePath(path)) {
        if (path.empty()) return ENOENT;
        place.hasLast = true;
        if (!readable) {
            place.last = path;
            place.hostLast = path.c_str();
            return 0;
        }
        const std::size_t slash = path.rfind('/');
        const AnsiString dir = slash == AnsiString::npos ? "."
                               : slash == 0              ? "/"
                                                         : path.substr(0, slash);
        place.last = std::string_view(path).substr(slash == AnsiString::npos ? 0 : slash + 1);
        place.dir.Reset(::open(dir.c_str(), O_RDONLY | dirFlags));
        if (place.dir.Get() < 0) return errno;
        place.dirfd = place.dir.Get();
        return 0;
    }

    TProgramPath parsed;
    if (const int e = ParseProgramPath(path, parsed, readable)) return e;
    place.drive = true;
    const std::span<const std::string_view> names = parsed.Names;
    const bool hasDirs = names.size() > 1;
    place.hasLast = !names.empty();
    if (place.hasLast) place.last = names.back();
    place.atRoot = !hasDirs;

    const int rootMode = readable && !hasDirs ? O_RDONLY : O_PATH;
    // A root that the caller holds open is where every resolution starts.
    if (place.root < 0) {
        if (const int e = OpenDriveRoot(*parsed.Drive, rootMode, place.dir)) return e;
    } else if (!hasDirs) {
        place.dir.Reset(::openat(place.root, ".", rootMode | dirFlags));
        if (place.dir.Get() < 0) return errno;
    }

    if (hasDirs) {
        const int mode = readable ? O_RDONLY : O_PATH;
        if (const int e = OpenBeneath(place, names.first(names.size() - 1), mode)) return e;
    }
    place.dirfd = place.dir.Get();
    if (!readable && place.hasLast) {
        ToHostName(place.last, place.buffer);
        place.hostLast = place.buffer;
    }
    return 0;
}

// The status of the last component of a path, without following it.
int StatLast(const AnsiString& name, struct stat& st, bool& hidden)
{
    Place place;
    if (const int e = Resolve(name, false, place)) return e;
    if (!place.hasLast) {
        hidden = false;
        return fstat(place.dirfd, &st) == 0 ? 0 : errno;
    }
    hidden = HiddenName(place.last);
    return fstatat(place.dirfd, place.hostLast, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}
} // namespace platform_detail
