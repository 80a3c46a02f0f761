// Attributes, identity and deletion of files on a drive, and a drive's free space.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/magic.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <type_traits>

#include "guard.h"
#include "place.h"

using namespace platform_detail;

namespace {
// Each thread's own: a guarded call's worker fails on its own, and its waiter reports it.
thread_local int lastError = 0;
} // namespace

int platform_detail::Attributes(mode_t mode, bool hidden)
{
    int attr = S_ISDIR(mode) ? faDirectory : faArchive;
    if (!(mode & S_IWUSR)) attr |= faReadOnly;
    if (hidden) attr |= faHidden;
    return attr;
}

bool platform_detail::HiddenName(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return !name.empty() && name[0] == '.';
}

namespace {
// The network and FUSE file systems that the guard knows by their mount type (MayBlockType),
// by the magic number statfs gives instead.
bool PathNumbered(unsigned long type)
{
    switch (type) {
    case FUSE_SUPER_MAGIC: // sshfs, virtiofs, glusterfs and every other FUSE file system
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case 0x0BD00BD0: // lustre
    case 0x01161970: // gfs2
    case 0x20030528: // orangefs (pvfs2)
    case 0x19830326: // beegfs
    case 0x47504653: // gpfs
    case 0x786f4256: // vboxsf
        return true;
    default: return false;
    }
}
} // namespace

int platform_detail::IdAt(int dir, const char* name, TFileId& id, unsigned* mode)
{
    // Every part is read from one open file, never from whatever the name names meanwhile.
    Fd file;
    if (*name) {
        file.Reset(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (file.Get() < 0) return errno;
    }
    const int fd = *name ? file.Get() : dir;
    struct statx stx;
    constexpr unsigned wanted =
        STATX_TYPE | STATX_MODE | STATX_INO | STATX_NLINK | STATX_BTIME | STATX_SIZE | STATX_MTIME;
    if (statx(fd, "", AT_EMPTY_PATH, wanted, &stx) != 0) return errno;
    id = TFileId{};
    id.Device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.Inode = stx.stx_ino;
    id.Links = stx.stx_nlink;
    if (mode) *mode = stx.stx_mode;
    // An overlay copies a file up when it is first changed, which gives it a new birth time
    // and handle: there the inode number alone has to do.
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) fs.f_type = 0;
    if (fs.f_type == OVERLAYFS_SUPER_MAGIC) return 0;
    if (PathNumbered(static_cast<unsigned long>(fs.f_type))) {
        id.Kind = stx.stx_mode & S_IFMT;
        id.Size = stx.stx_size;
        id.ModifiedSeconds = stx.stx_mtime.tv_sec;
        id.ModifiedNanoseconds = stx.stx_mtime.tv_nsec;
    }
    if (stx.stx_mask & STATX_BTIME) {
        id.HasBirth = true;
        id.BirthSeconds = stx.stx_btime.tv_sec;
        id.BirthNanoseconds = stx.stx_btime.tv_nsec;
    }
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) == 0 &&
        handle->handle_bytes <= id.Handle.size()) {
        id.HandleType = handle->handle_type;
        id.HandleSize = handle->handle_bytes;
        std::copy_n(handle->f_handle, handle->handle_bytes, id.Handle.begin());
    }
    return 0;
}

std::string_view TFileId::Packed() const
{
    static_assert(std::is_trivially_copyable_v<TFileId> && std::is_standard_layout_v<TFileId>);
    return {reinterpret_cast<const char*>(this), offsetof(TFileId, Handle) + HandleSize};
}

bool TFileId::Unpack(std::string_view bytes, TFileId& id)
{
    constexpr std::size_t fixed = offsetof(TFileId, Handle);
    std::uint32_t handleSize = 0;
    if (bytes.size() < fixed) return false;
    std::memcpy(&handleSize, bytes.data() + offsetof(TFileId, HandleSize), sizeof handleSize);
    if (handleSize > id.Handle.size() || bytes.size() < fixed + handleSize) return false;
    id = TFileId{};
    std::memcpy(static_cast<void*>(&id), bytes.data(), fixed + handleSize);
    return true;
}

int platform_detail::Fail(int error)
{
    lastError = error;
    return error;
}

struct TFilePlace::Held {
    AnsiString path;
    Place place;
};

namespace {
// One call of an action on the held place: on a file system that may stop answering, in a
// guarded call that owns what it uses; the result is recorded for GetLastError.
template <class Op>
int OnPlace(int error, const AnsiString& mount, const std::shared_ptr<TFilePlace::Held>& held,
            bool changes, Op op)
{
    if (error) return Fail(error);
    const int e =
        mount.empty() ? op(*held) : GuardedCall(mount, changes, [held, op] { return op(*held); });
    return e ? Fail(e) : 0;
}

// Where a change may be made: by a name beneath a drive's root, never relative to the current
// directory.
int Changeable(const Place& place, int noName)
{
    if (!place.drive) return EINVAL;
    return place.hasLast ? 0 : noName;
}
} // namespace

TFilePlace::TFilePlace(const AnsiString& path)
    : held_(std::make_shared<Held>()), mount_(MountToGuard(path))
{
    held_->path = path;
    const auto resolve = [held = held_] { return Resolve(held->path, false, held->place); };
    error_ = mount_.empty() ? resolve() : GuardedCall(mount_, false, resolve);
    if (error_) Fail(error_);
}

TFilePlace::~TFilePlace() = default;

int TFilePlace::Id(TFileId& id, int* attr) const
{
    auto out = std::make_shared<std::pair<TFileId, int>>();
    const int e = OnPlace(error_, mount_, held_, false, [out](const Held& held) {
        const Place& place = held.place;
        unsigned mode = 0;
        if (const int read =
                IdAt(place.dirfd, place.hasLast ? place.hostLast : "", out->first, &mode))
            return read;
        out->second = Attributes(mode, place.hasLast && HiddenName(place.last));
        return 0;
    });
    if (e == 0) {
        id = out->first;
        if (attr) *attr = out->second;
    }
    return e;
}

int TFilePlace::Attr(int& attr) const
{
    auto out = std::make_shared<int>(0);
    const int e = OnPlace(error_, mount_, held_, false, [out](const Held& held) {
        const Place& place = held.place;
        struct stat st;
        if (!place.hasLast) {
            if (fstat(place.dirfd, &st) != 0) return errno;
        } else if (fstatat(place.dirfd, place.hostLast, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno;
        }
        *out = Attributes(st.st_mode, place.hasLast && HiddenName(place.last));
        return 0;
    });
    if (e == 0) attr = *out;
    return e;
}

int TFilePlace::SetAttr(int attr, const TFileId* expected, bool* changed) const
{
    const std::optional<TFileId> seen = expected ? std::optional(*expected) : std::nullopt;
    auto made = std::make_shared<bool>(false);
    const int error = OnPlace(error_, mount_, held_, true, [attr, seen, made](const Held& held) {
        const Place& place = held.place;
        if (const int e = Changeable(place, EINVAL)) return e;
        // An O_PATH descriptor pins the file itself, so the mode is changed on what was checked.
        const Fd file(::openat(place.dirfd, place.hostLast, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (file.Get() < 0) return errno;
        Volume volume;
        unsigned mode = 0;
        if (const int e = VolumeOf(file.Get(), volume, &mode)) return e;
        if (S_ISLNK(mode)) return EOPNOTSUPP;
        // The directory that holds it lies on the drive's own volume.
        Volume parent;
        if (const int e = VolumeOf(place.dirfd, parent)) return e;
        if (!volume.Same(parent)) return EXDEV;
        if (seen && seen->Known()) {
            TFileId now;
            if (const int e = IdAt(file.Get(), "", now)) return e;
            // A name gained since would share the new mode.
            if (!now.Same(*seen) || now.Links > seen->Links) return ESTALE;
        }
        mode &= 07777;
        const unsigned wanted = (attr & faReadOnly) ? mode & ~unsigned(S_IWUSR) : mode | S_IWUSR;
        if (wanted == mode) return 0;
        const AnsiString proc = "/proc/self/fd/" + std::to_string(file.Get());
        if (::chmod(proc.c_str(), wanted) != 0) return errno == ENOENT ? EOPNOTSUPP : errno;
        *made = true;
        return 0;
    });
    // A change given up may still be made by the worker: only an answer is read.
    if (changed) *changed = error == 0 && *made;
    return error;
}

int TFilePlace::Remove(const TFileId* expected) const
{
    const std::optional<TFileId> seen = expected ? std::optional(*expected) : std::nullopt;
    return OnPlace(error_, mount_, held_, true, [seen](const Held& held) {
        const Place& place = held.place;
        if (const int e = Changeable(place, EISDIR)) return e;
        if (seen && seen->Known()) {
            TFileId now;
            if (const int e = IdAt(place.dirfd, place.hostLast, now)) return e;
            if (!now.Same(*seen)) return ESTALE;
        }
        // Here the name may still be renamed over: see the type's first lines.
        return ::unlinkat(place.dirfd, place.hostLast, 0) == 0 ? 0 : errno;
    });
}

int FileAttrOf(const AnsiString& name, int& attr) { return TFilePlace(name).Attr(attr); }

int FileGetAttr(const AnsiString& name)
{
    int attr = 0;
    return FileAttrOf(name, attr) == 0 ? attr : -1;
}

bool FileExists(const AnsiString& name)
{
    int attr = 0;
    return FileAttrOf(name, attr) == 0 && !(attr & faDirectory);
}

int FileGetId(const AnsiString& name, TFileId& id) { return TFilePlace(name).Id(id); }

int FileSetAttr(const AnsiString& name, int attr, const TFileId* expected)
{
    // Changes are made only under a drive root, never relative to the current directory.
    if (!IsDrivePath(name)) return Fail(EINVAL);
    return TFilePlace(name).SetAttr(attr, expected);
}

int FileRemove(const AnsiString& name, const TFileId* expected)
{
    if (!IsDrivePath(name)) return Fail(EINVAL);
    return TFilePlace(name).Remove(expected);
}

bool DeleteFile(const AnsiString& name, const TFileId* expected)
{
    return FileRemove(name, expected) == 0;
}

int DiskFreeOf(std::uint8_t drive, std::int64_t& bytes)
{
    AnsiString root = ".";
    if (drive == 0) {
        if (const char current = CurrentDrive()) root = FindDrive(current)->Root;
    } else {
        const TDrive* found = drive <= 26 ? FindDrive(static_cast<char>('a' + drive - 1)) : nullptr;
        if (!found) return Fail(ENODEV);
        root = found->Root;
    }
    auto free = std::make_shared<std::int64_t>(0);
    const auto read = [root, free] {
        struct statvfs vfs;
        if (statvfs(root.c_str(), &vfs) != 0) return errno;
        *free = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
        return 0;
    };
    const AnsiString mount = InGuardedCall() ? AnsiString() : BlockingMountOf(root);
    if (const int e = mount.empty() ? read() : GuardedCall(mount, false, read)) return Fail(e);
    bytes = *free;
    return 0;
}

std::int64_t DiskFree(std::uint8_t drive)
{
    std::int64_t bytes = 0;
    return DiskFreeOf(drive, bytes) == 0 ? bytes : -1;
}

int GetLastError() { return lastError; }
