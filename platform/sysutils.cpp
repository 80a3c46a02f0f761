// File routines, drives and small conversions on byte strings.
#include "sysutils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include "drives.h"

namespace platform_detail {
struct Listing {
    struct Entry {
        std::uint64_t key; // the first eight bytes of the sort order, see SortPrefix
        std::uint32_t offset;
        std::uint32_t length;
        unsigned char type;
    };

    int fd = -1;
    int attr = faAnyFile;
    std::size_t next = 0;
    std::size_t current = 0; // the entry handed out last
    std::string names;       // host names, each followed by a NUL for fstatat
    std::vector<Entry> entries;

    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() { Close(); }

    void Close()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void Reset()
    {
        Close();
        next = 0;
        names.clear();
        entries.clear();
    }
    void Add(const char* name, std::size_t length, unsigned char type)
    {
        entries.push_back({SortPrefix(name, length), static_cast<std::uint32_t>(names.size()),
                           static_cast<std::uint32_t>(length), type});
        names.append(name, length);
        names.push_back('\0');
    }

    // The first eight bytes of a name as the sort compares them first (upper-cased, "\\" as
    // "/"), most significant first and padded with zeros: no name holds a zero byte, so unequal
    // prefixes order the names as the whole comparison would.
    static std::uint64_t SortPrefix(const char* name, std::size_t length)
    {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            unsigned char c = i < length ? static_cast<unsigned char>(name[i]) : 0;
            if (c == '\\') c = '/';
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            key = key << 8 | c;
        }
        return key;
    }
};

// A drive's root directory, opened once for a record that keeps it.
struct HeldRoot {
    AnsiString path;
    int fd = -1;

    HeldRoot() = default;
    HeldRoot(const HeldRoot&) = delete;
    HeldRoot& operator=(const HeldRoot&) = delete;
    ~HeldRoot()
    {
        if (fd >= 0) ::close(fd);
    }
};
} // namespace platform_detail

using platform_detail::HeldRoot;
using platform_detail::Listing;

namespace {
int lastError = 0;

int Fail(int error)
{
    lastError = error;
    return error;
}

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

int VolumeOf(int fd, Volume& volume, unsigned* mode = nullptr)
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

// The NUL-terminated host form of a name that ParseProgramPath accepted.
void ToHostName(std::string_view name, char (&host)[NAME_MAX + 1])
{
    for (std::size_t i = 0; i < name.size(); ++i)
        host[i] = HostChar(name[i]);
    host[name.size()] = '\0';
}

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
            how.flags = static_cast<std::uint64_t>(mode | dirFlags);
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
    if (place.root < 0 || !hasDirs) {
        place.dir.Reset(place.root < 0 ? ::open(parsed.Drive->Root.c_str(), rootMode | dirFlags)
                                       : ::openat(place.root, ".", rootMode | dirFlags));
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

int Attributes(mode_t mode, bool hidden)
{
    int attr = S_ISDIR(mode) ? faDirectory : faArchive;
    if (!(mode & S_IWUSR)) attr |= faReadOnly;
    if (hidden) attr |= faHidden;
    return attr;
}

bool HiddenName(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return !name.empty() && name[0] == '.';
}

// Upper case of a to z only, with the program's "/" for the host's "\".
unsigned char SortKey(unsigned char c, bool fold)
{
    const char key = ProgramChar(static_cast<char>(c));
    return static_cast<unsigned char>(fold ? UpCase(key) : key);
}

// Upper-cased bytes first, then the bytes themselves: one pass, as the sort of every listing
// calls this often.
bool NameLess(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    int tie = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = SortKey(static_cast<unsigned char>(a[i]), false);
        const unsigned char y = SortKey(static_cast<unsigned char>(b[i]), false);
        if (x == y) continue;
        const unsigned char fx = SortKey(x, true), fy = SortKey(y, true);
        if (fx != fy) return fx < fy;
        if (tie == 0) tie = x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return tie < 0;
}

bool IsWildcard(std::string_view mask) { return mask == "*" || mask == "*.*"; }

// Whether a host name is listed under a mask given in program form.
bool MaskTakes(std::string_view mask, const char* name, std::size_t length)
{
    if (IsWildcard(mask)) return true;
    if (mask.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (ProgramChar(name[i]) != mask[i]) return false;
    return true;
}

int ReadNames(Listing& listing, std::string_view mask, bool atRoot)
{
    if (!atRoot) {
        if (MaskTakes(mask, ".", 1)) listing.Add(".", 1, DT_DIR);
        if (MaskTakes(mask, "..", 2)) listing.Add("..", 2, DT_DIR);
    }
    const std::size_t dots = listing.entries.size();
    alignas(8) char buffer[32768];
    while (true) {
        const ssize_t got = getdents64(listing.fd, buffer, sizeof buffer);
        if (got < 0) return errno;
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            const std::size_t length = std::strlen(name);
            if ((length == 1 && name[0] == '.') ||
                (length == 2 && name[0] == '.' && name[1] == '.'))
                continue;
            if (MaskTakes(mask, name, length)) listing.Add(name, length, entry->d_type);
        }
    }
    const std::string& names = listing.names;
    std::sort(listing.entries.begin() + static_cast<std::ptrdiff_t>(dots), listing.entries.end(),
              [&names](const Listing::Entry& a, const Listing::Entry& b) {
                  if (a.key != b.key) return a.key < b.key;
                  return NameLess({names.data() + a.offset, a.length},
                                  {names.data() + b.offset, b.length});
              });
    return 0;
}

int StatEntry(const Listing& listing, const Listing::Entry& entry, struct stat& st)
{
    const char* name = listing.names.data() + entry.offset;
    const int rc = entry.length == 1 && name[0] == '.'
                       ? fstat(listing.fd, &st)
                       : fstatat(listing.fd, name, &st, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : errno;
}

// Hands out the next entry that the attribute mask admits; rec is left alone when none is.
int Advance(Listing& listing, TSearchRec& rec)
{
    const int excluded = ~listing.attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    const bool kindOnly = listing.attr & faKindOnly;
    while (listing.next < listing.entries.size()) {
        const Listing::Entry& entry = listing.entries[listing.next++];
        const char* name = listing.names.data() + entry.offset;
        const bool hidden = name[0] == '.';
        int attr;
        std::int64_t size = 0;
        struct stat st;
        if (kindOnly && entry.type != DT_UNKNOWN) {
            attr = (entry.type == DT_DIR ? faDirectory : faArchive) | (hidden ? faHidden : 0);
        } else if (const int e = StatEntry(listing, entry, st); e == 0) {
            attr = Attributes(st.st_mode, hidden);
            if (!S_ISDIR(st.st_mode)) size = st.st_size;
        } else if (e == ENOENT) {
            continue; // gone since the names were read
        } else {
            // A directory that may be read but not searched still tells its entries' kinds.
            attr = (entry.type == DT_DIR ? faDirectory : faArchive) | (hidden ? faHidden : 0);
        }
        if (attr & excluded) continue;
        ProgramName({name, entry.length}, rec.Name);
        rec.Attr = attr;
        rec.Size = size;
        listing.current = listing.next - 1;
        return 0;
    }
    return ENOENT;
}

TFileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_nlink}; }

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
} // namespace

namespace {
// The root of the drive that path names, as the record keeps it: opened on the record's first
// listing of that drive. -1 when there is none to keep.
int KeptRoot(TSearchRec& rec, const AnsiString& path)
{
    const TDrive* drive = IsDrivePath(path) ? FindDrive(path[0]) : nullptr;
    if (!drive) return -1;
    if (!rec.Root || rec.Root->path != drive->Root || rec.Root->fd < 0) {
        auto held = std::make_shared<HeldRoot>();
        held->path = drive->Root;
        held->fd = ::open(drive->Root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        rec.Root = std::move(held);
    }
    return rec.Root->fd;
}
} // namespace

int FindFirst(const AnsiString& path, int attr, TSearchRec& rec)
{
    if (rec.FindHandle && rec.FindHandle.use_count() == 1)
        rec.FindHandle->Reset(); // keeps the buffers of the listing it replaces
    else
        rec.FindHandle.reset();
    Place place;
    if (rec.KeepRoot) place.root = KeptRoot(rec, path);
    int e = Resolve(path, true, place);
    if (e == 0 && !place.hasLast) e = ENOENT;
    if (e != 0) {
        rec.FindHandle.reset();
        return Fail(e);
    }
    if (!rec.FindHandle) rec.FindHandle = std::make_shared<Listing>();
    Listing& listing = *rec.FindHandle;
    listing.fd = place.dir.Release();
    listing.attr = attr;
    e = ReadNames(listing, place.last, place.drive && place.atRoot);
    if (e == 0) e = Advance(listing, rec);
    if (e != 0) {
        rec.FindHandle.reset();
        return Fail(e);
    }
    return 0;
}

int FindNext(TSearchRec& rec)
{
    if (!rec.FindHandle || rec.FindHandle->fd < 0) return Fail(EBADF);
    if (const int e = Advance(*rec.FindHandle, rec)) return Fail(e);
    return 0;
}

void FindClose(TSearchRec& rec)
{
    // A record that alone holds its listing keeps the buffers for its next FindFirst.
    if (rec.FindHandle && rec.FindHandle.use_count() == 1)
        rec.FindHandle->Reset();
    else
        rec.FindHandle.reset();
}

int FindGetAttr(const TSearchRec& rec, TFileId* id)
{
    const Listing* listing = rec.FindHandle.get();
    if (!listing || listing->fd < 0 || listing->current >= listing->entries.size()) {
        Fail(EBADF);
        return -1;
    }
    const Listing::Entry& entry = listing->entries[listing->current];
    struct stat st;
    if (const int e = StatEntry(*listing, entry, st)) {
        Fail(e);
        return -1;
    }
    if (id) *id = IdOf(st);
    return Attributes(st.st_mode, listing->names[entry.offset] == '.');
}

bool FileExists(const AnsiString& name)
{
    struct stat st;
    bool hidden;
    if (const int e = StatLast(name, st, hidden)) {
        Fail(e);
        return false;
    }
    return !S_ISDIR(st.st_mode);
}

int FileGetId(const AnsiString& name, TFileId& id)
{
    struct stat st;
    bool hidden;
    if (const int e = StatLast(name, st, hidden)) return Fail(e);
    id = IdOf(st);
    return 0;
}

int FileGetAttr(const AnsiString& name)
{
    struct stat st;
    bool hidden;
    if (const int e = StatLast(name, st, hidden)) {
        Fail(e);
        return -1;
    }
    return Attributes(st.st_mode, hidden);
}

int FileSetAttr(const AnsiString& name, int attr, const TFileId* expected)
{
    // Changes are made only under a drive root, never relative to the current directory.
    if (!IsDrivePath(name)) return Fail(EINVAL);
    Place place;
    if (const int e = Resolve(name, false, place)) return Fail(e);
    if (!place.hasLast) return Fail(EINVAL);
    // An O_PATH descriptor pins the file itself, so the mode is changed on what was checked.
    const Fd file(::openat(place.dirfd, place.hostLast, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0) return Fail(errno);
    Volume volume;
    unsigned mode = 0;
    if (const int e = VolumeOf(file.Get(), volume, &mode)) return Fail(e);
    if (S_ISLNK(mode)) return Fail(EOPNOTSUPP);
    // The directory that holds it lies on the drive's own volume.
    Volume parent;
    if (const int e = VolumeOf(place.dirfd, parent)) return Fail(e);
    if (place.drive && !volume.Same(parent)) return Fail(EXDEV);
    if (expected && expected->Known()) {
        struct stat st;
        if (fstat(file.Get(), &st) != 0) return Fail(errno);
        const TFileId now = IdOf(st);
        // A name gained since would share the new mode.
        if (!now.Same(*expected) || now.Links > expected->Links) return Fail(ESTALE);
    }
    mode &= 07777;
    const unsigned wanted = (attr & faReadOnly) ? mode & ~unsigned(S_IWUSR) : mode | S_IWUSR;
    if (wanted == mode) return 0;
    const AnsiString proc = "/proc/self/fd/" + std::to_string(file.Get());
    if (::chmod(proc.c_str(), wanted) != 0) return Fail(errno == ENOENT ? EOPNOTSUPP : errno);
    return 0;
}

bool DeleteFile(const AnsiString& name, const TFileId* expected)
{
    Place place;
    int e = IsDrivePath(name) ? Resolve(name, false, place) : EINVAL;
    if (e == 0 && !place.hasLast) e = EISDIR;
    if (e == 0 && expected && expected->Known()) {
        struct stat st;
        if (fstatat(place.dirfd, place.hostLast, &st, AT_SYMLINK_NOFOLLOW) != 0)
            e = errno;
        else if (!IdOf(st).Same(*expected))
            e = ESTALE;
    }
    if (e == 0 && ::unlinkat(place.dirfd, place.hostLast, 0) != 0) e = errno;
    if (e != 0) {
        Fail(e);
        return false;
    }
    return true;
}

std::int64_t DiskFree(std::uint8_t drive)
{
    AnsiString root = ".";
    if (drive == 0) {
        if (const char current = CurrentDrive()) root = FindDrive(current)->Root;
    } else {
        if (drive > 26) return -1;
        const TDrive* found = FindDrive(static_cast<char>('a' + drive - 1));
        if (!found) return -1;
        root = found->Root;
    }
    struct statvfs vfs;
    if (statvfs(root.c_str(), &vfs) != 0) {
        Fail(errno);
        return -1;
    }
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

int GetLastError() { return lastError; }

AnsiString SysErrorMessage(int error) { return std::strerror(error); }

AnsiString IntToStr(std::int64_t value) { return std::to_string(value); }

std::int64_t StrToInt(const AnsiString& text)
{
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars takes a "-" but no "+".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

namespace {
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point that starts at i, in its shortest form only (no overlong forms, no
// surrogates, nothing above U+10FFFF); kInvalid for a byte that starts none.
char32_t DecodeAt(const AnsiString& bytes, std::size_t i, std::size_t& length)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    length = 1;
    if (b < 0x80) return b;
    char32_t u = 0, minimum = 0;
    std::size_t n = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, u = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, u = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, u = b & 0x07, minimum = 0x10000;
    }
    if (n == 0 || i + n > bytes.size()) return kInvalid;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80) return kInvalid;
        u = (u << 6) | (c & 0x3F);
    }
    if (u < minimum || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kInvalid;
    length = n;
    return u;
}

// Characters that draw nothing, or reorder or break the text around them, and so could make
// one name look like another: controls without a picture, every bidirectional control, line
// and paragraph separators, and the default-ignorable characters other than the variation
// selectors (which only pick a form of what they follow) and the joiners (see below).
bool Hides(char32_t u)
{
    if (u < 0xAD) return u >= 0x80 && u <= 0x9F;
    if (u < 0x2000)
        return u == 0xAD || u == 0x34F || u == 0x61C || u == 0x115F || u == 0x1160 || u == 0x17B4 ||
               u == 0x17B5 || u == 0x180E;
    if (u < 0x3000)
        return u == 0x200B || u == 0x200E || u == 0x200F || (u >= 0x2028 && u <= 0x202E) ||
               (u >= 0x2060 && u <= 0x206F);
    if (u < 0x10000)
        return u == 0x3164 || u == 0xFEFF || u == 0xFFA0 || (u >= 0xFFF0 && u <= 0xFFF8);
    return (u >= 0x1BCA0 && u <= 0x1BCA3) || (u >= 0x1D173 && u <= 0x1D17A) ||
           (u >= 0xE0000 && u <= 0xE0FFF && !(u >= 0xE0100 && u <= 0xE01EF));
}

// The joiners change how the letters of the scripts that join them are drawn, and how emoji
// combine; between such characters they stay, anywhere else they only hide.
bool Joins(char32_t u)
{
    return (u >= 0x0600 && u <= 0x1CFF && !(u >= 0x180B && u <= 0x180F)) ||
           (u >= 0xA800 && u <= 0xABFF) || (u >= 0xFB50 && u <= 0xFDFF) ||
           (u >= 0xFE70 && u <= 0xFEFC) || (u >= 0x2600 && u <= 0x27BF) || u == 0xFE0F ||
           (u >= 0x1F000 && u <= 0x1FAFF);
}
} // namespace

AnsiString DisplayForm(const AnsiString& bytes)
{
    AnsiString shown;
    shown.reserve(bytes.size());
    const auto put = [&shown](char32_t u) {
        if (u < 0x80) {
            shown.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            shown.push_back(static_cast<char>(0xC0 | (u >> 6)));
            shown.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            shown.push_back(static_cast<char>(0xE0 | (u >> 12)));
            shown.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            shown.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    };
    const std::size_t n = bytes.size();
    char32_t before = kInvalid; // the character shown last, as it was shown
    for (std::size_t i = 0; i < n;) {
        std::size_t length;
        const char32_t u = DecodeAt(bytes, i, length);
        char32_t drawn = u;
        if (u < 0x20) {
            drawn = 0x2400 + u;
        } else if (u == 0x7F) {
            drawn = 0x2421;
        } else if (u == kInvalid || Hides(u)) {
            drawn = 0xFFFD;
        } else if (u == 0x200C || u == 0x200D) {
            std::size_t next = 0;
            const bool between =
                Joins(before) && i + length < n && Joins(DecodeAt(bytes, i + length, next));
            if (!between) drawn = 0xFFFD;
        }
        if (drawn == u)
            shown.append(bytes, i, length);
        else
            put(drawn);
        before = drawn;
        i += length;
    }
    return shown;
}
