// Directory listings: FindFirst, FindNext and FindClose, each listing read whole and sorted.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "guard.h"
#include "place.h"
#include "unchanged.h"
#include "walkpath.h"

namespace platform_detail {
struct Listing {
    struct Entry {
        std::uint64_t key; // the first eight bytes of the sort order, see SortPrefix
        std::uint32_t offset;
        std::uint32_t length;
        unsigned char type;
        std::uint64_t inode; // as the directory gives it; 0 for "." and ".."
    };

    int fd = -1;
    int attr = faAnyFile;
    std::size_t next = 0;
    std::size_t current = 0; // the entry handed out last
    std::size_t dirsEnd = 0; // one past the last entry that may be handed out as a directory
    std::string names;       // host names, each followed by a NUL for fstatat
    std::vector<Entry> entries;
    // The directory as one look after the read saw it, which both proofs take: where the walk
    // first goes below it, or a match first asks who its file is. Trusted, for the proof that
    // it is unchanged, once the walk first goes below it, as only a directory gone back to
    // needs that.
    DirState state;
    ReadStart start;
    bool looked = false;
    bool stateRead = false;
    std::uint64_t mountsAt = 0; // the mount changes seen when it was opened (0: none known)
    // Whether the directory's file system keeps birth times that prove a file's identity, and
    // its device; looked at for the first entry that asks.
    int births = -1;
    std::uint64_t device = 0;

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
        dirsEnd = 0;
        names.clear();
        entries.clear();
        state = {};
        looked = false;
        stateRead = false;
        mountsAt = 0;
        births = -1;
    }
    const DirState& SeenAfterRead()
    {
        if (!looked) state = LookAfterRead(fd);
        looked = true;
        return state;
    }
    void Add(const char* name, std::size_t length, unsigned char type, std::uint64_t inode = 0)
    {
        entries.push_back({SortPrefix(name, length), static_cast<std::uint32_t>(names.size()),
                           static_cast<std::uint32_t>(length), type, inode});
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

    int keepsTimes = -1;  // KeepsChangeTimes of the root, once known
    int keepsBirths = -1; // KeepsBirthTimes of the root, once known
    // The mount that guards the calls on the root's mount (none: a local one), as it was when
    // the root was opened: every listing beneath the root stays on the root's mount, whatever
    // is mounted over the drive's path since.
    AnsiString guard;

    HeldRoot() = default;
    HeldRoot(const HeldRoot&) = delete;
    HeldRoot& operator=(const HeldRoot&) = delete;
    ~HeldRoot()
    {
        if (fd >= 0) ::close(fd);
    }
};
} // namespace platform_detail

using namespace platform_detail;

namespace {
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
            if (MaskTakes(mask, name, length))
                listing.Add(name, length, entry->d_type, entry->d_ino);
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

// An entry of the directory dir by its name, "." the directory itself.
int StatAt(int dir, std::string_view name, struct stat& st)
{
    const int rc =
        name == "." ? fstat(dir, &st) : fstatat(dir, name.data(), &st, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? 0 : errno;
}

int StatEntry(const Listing& listing, const Listing::Entry& entry, struct stat& st)
{
    return StatAt(listing.fd, {listing.names.data() + entry.offset, entry.length}, st);
}

// Whether handing out entry asks the file system for its kind: a listing of kinds only asks
// where the listing gives none and the walk needs it.
bool AsksKind(const Listing& listing, const Listing::Entry& entry, const TSearchRec& rec)
{
    if (!(listing.attr & faKindOnly)) return true;
    if (entry.type != DT_UNKNOWN) return false;
    if (!rec.KindMatters) return true;
    AnsiString name;
    ProgramName({listing.names.data() + entry.offset, entry.length}, name);
    return rec.KindMatters(name);
}

// One past the last entry that Advance may hand out as a directory: one its kind tells is one, or
// one it is to look at, which may be one by then.
std::size_t DirectoriesEnd(const Listing& listing)
{
    if (!(listing.attr & faDirectory)) return 0;
    if (!(listing.attr & faKindOnly)) return listing.entries.size();
    for (std::size_t i = listing.entries.size(); i > 0; --i) {
        const unsigned char type = listing.entries[i - 1].type;
        if (type == DT_DIR || type == DT_UNKNOWN) return i;
    }
    return 0;
}

// Hands out the next entry that the attribute mask admits; rec is left alone when none is.
int Advance(Listing& listing, TSearchRec& rec)
{
    const int excluded = ~listing.attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    while (listing.next < listing.entries.size()) {
        const Listing::Entry& entry = listing.entries[listing.next++];
        const char* name = listing.names.data() + entry.offset;
        const bool hidden = name[0] == '.';
        int attr;
        std::int64_t size = 0;
        struct stat st;
        const int e = AsksKind(listing, entry, rec) ? StatEntry(listing, entry, st) : -1;
        if (e == 0) {
            attr = Attributes(st.st_mode, hidden);
            if (!S_ISDIR(st.st_mode)) size = st.st_size;
        } else if (e == ENOENT) {
            continue; // gone since the names were read
        } else if (e > 0 && entry.type == DT_UNKNOWN) {
            // Neither the directory nor the entry tells what it is: a folder taken for a file
            // would go unsearched without a word. The listing cannot be read on from here.
            return e;
        } else {
            // Told by its kind: asked for, or a directory that may be read but not searched.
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

// The root of the drive that path names, as the record keeps it: opened on the record's first
// listing of that drive. -1 when there is none to keep.
int KeptRoot(TSearchRec& rec, const AnsiString& path)
{
    const TDrive* drive = IsDrivePath(path) ? FindDrive(path[0]) : nullptr;
    if (!drive) return -1;
    if (!rec.Root || rec.Root->path != drive->Root || rec.Root->fd < 0) {
        auto held = std::make_shared<HeldRoot>();
        held->path = drive->Root;
        held->guard = BlockingMountOfPath(path);
        Fd root;
        OpenDriveRoot(*drive, O_PATH, root);
        held->fd = root.Release();
        // One mounted over the drive's path as the root was opened may hold it.
        if (held->guard.empty()) held->guard = BlockingMountOfPath(path);
        // Network and FUSE file systems keep no change time to prove anything by, and asking
        // them would be a call on the window's thread that may never return.
        if (!held->guard.empty()) held->keepsTimes = 0;
        rec.Root = std::move(held);
    }
    return rec.Root->fd;
}
} // namespace

namespace {
// Opens the directory of a listing path as FindFirst does. Deep below the root, the path of a
// walk that went down and up to it is what is opened, its last component the mask.
int ResolveListing(const AnsiString& path, TSearchRec& rec, Place& place)
{
    if (rec.KeepRoot) place.root = KeptRoot(rec, path);
    if (place.root >= 0 && rec.KeepPath && rec.Path && rec.Path->Deep()) {
        if (rec.Root->keepsTimes < 0) rec.Root->keepsTimes = KeepsChangeTimes(rec.Root->fd);
        const std::size_t mask = path.rfind('\\');
        place.drive = true;
        place.hasLast = true;
        place.last = std::string_view(path).substr(mask == AnsiString::npos ? 0 : mask + 1);
        const std::uint64_t before = rec.Path->FullResolutions;
        const int e = rec.Path->Open(place.root, rec.Root->keepsTimes == 1, place.dir);
        rec.Rebuilt += rec.Path->FullResolutions - before;
        place.dirfd = place.dir.Get();
        return e;
    }
    const int e = Resolve(path, true, place);
    return e == 0 && !place.hasLast ? ENOENT : e;
}

// What is taken before a directory is opened: the clock for its change time, and what the mount
// table had done.
struct Opening {
    ReadStart start = StartRead();
    std::uint64_t mounts = 0;
};

Opening BeginOpening(const TSearchRec& rec)
{
    Opening opening;
    if (rec.Path) opening.mounts = rec.Path->MountChanges(rec.Root ? rec.Root->fd : -1);
    return opening;
}

// Reads the directory that place opened, from an opening taken before, into rec's listing (its
// buffers reused when it has one), and hands out the first entry.
int ReadListing(Place& place, int attr, TSearchRec& rec, const Opening& opening)
{
    if (!rec.FindHandle) rec.FindHandle = std::make_shared<Listing>();
    Listing& listing = *rec.FindHandle;
    listing.fd = place.dir.Release();
    listing.attr = attr;
    listing.start = opening.start;
    listing.stateRead = false;
    listing.looked = false;
    listing.mountsAt = opening.mounts;
    ++rec.Reads;
    int e = ReadNames(listing, place.last, place.drive && place.atRoot);
    if (e == 0) {
        listing.dirsEnd = DirectoriesEnd(listing);
        e = Advance(listing, rec);
        rec.NoEntry = e == ENOENT;
    }
    if (e != 0) {
        rec.FindHandle.reset();
        return Fail(e);
    }
    return 0;
}

// Ends rec's listing, keeping its buffers for the next one where it alone holds them. No worker
// holds a listing once its call has answered (GuardedCall), and one lent to a call given up is
// not taken back: a count of one is the caller's own.
void EndListing(TSearchRec& rec)
{
    if (rec.FindHandle && rec.FindHandle.use_count() == 1) {
        rec.FindHandle->Reset();
        rec.Spare = std::move(rec.FindHandle);
    }
    rec.FindHandle.reset();
}

// Whether handing out the listing's next entry would look at an inode, not only at the names.
bool MayStat(const Listing& listing, const TSearchRec& rec)
{
    if (!(listing.attr & faKindOnly)) return true;
    const int excluded = ~listing.attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    for (std::size_t i = listing.next; i < listing.entries.size(); ++i) {
        const Listing::Entry& entry = listing.entries[i];
        if (AsksKind(listing, entry, rec)) return true;
        const int attr = (entry.type == DT_DIR ? faDirectory : faArchive) |
                         (listing.names[entry.offset] == '.' ? faHidden : 0);
        if (!(attr & excluded)) return false;
    }
    return false;
}

// The guarded calls work on records of their own, so that one given up touches nothing of
// the caller's; its listing and its root stay the worker's for as long as it runs.
int GuardedFindFirst(const AnsiString& mount, const AnsiString& path, int attr, TSearchRec& rec)
{
    auto own = std::make_shared<TSearchRec>();
    own->KeepRoot = rec.KeepRoot;
    own->Root = rec.Root;
    rec.FindHandle.reset();
    const int e =
        GuardedCall(mount, false, [path, attr, own] { return FindFirst(path, attr, *own); });
    if (e != 0) {
        // A call given up may still be running: what it leaves is not read.
        if (e != kGaveUp && e != kNoAnswer) rec.NoEntry = own->NoEntry;
        return Fail(e);
    }
    rec.Name = std::move(own->Name);
    rec.Attr = own->Attr;
    rec.Size = own->Size;
    rec.NoEntry = own->NoEntry;
    rec.FindHandle = std::move(own->FindHandle);
    rec.Root = std::move(own->Root);
    rec.GuardedBy = mount;
    return 0;
}

int GuardedFindNext(TSearchRec& rec)
{
    // The listing goes to the worker with the call and comes back with its answer; a call
    // given up keeps it.
    auto own = std::make_shared<TSearchRec>();
    own->FindHandle = std::move(rec.FindHandle);
    const int e = GuardedCall(rec.GuardedBy, false, [own] { return FindNext(*own); });
    if (e == kGaveUp || e == kNoAnswer) return Fail(e);
    rec.FindHandle = std::move(own->FindHandle);
    if (e != 0) return Fail(e);
    rec.Name = std::move(own->Name);
    rec.Attr = own->Attr;
    rec.Size = own->Size;
    return 0;
}
} // namespace

namespace {
// The mount whose calls the listing of path is guarded by. A listing beneath the record's kept
// root is on the root's mount, told when it was opened: the mount table is not asked again.
AnsiString ListingGuard(const AnsiString& path, const TSearchRec& rec)
{
    if (InGuardedCall()) return AnsiString();
    if (rec.KeepRoot && rec.Root && rec.Root->fd >= 0 && IsDrivePath(path)) {
        const TDrive* drive = FindDrive(path[0]);
        if (drive && drive->Root == rec.Root->path) return rec.Root->guard;
    }
    return MountToGuard(path);
}

int ListFirst(const AnsiString& path, int attr, TSearchRec& rec)
{
    rec.NoEntry = false;
    if (const AnsiString mount = ListingGuard(path, rec); !mount.empty())
        return GuardedFindFirst(mount, path, attr, rec);
    rec.GuardedBy.clear();
    if (rec.FindHandle && rec.FindHandle.use_count() == 1)
        rec.FindHandle->Reset(); // keeps the buffers of the listing it replaces
    else
        rec.FindHandle.reset();
    const Opening opening = BeginOpening(rec);
    Place place;
    if (const int e = ResolveListing(path, rec, place)) {
        rec.FindHandle.reset();
        return Fail(e);
    }
    return ReadListing(place, attr, rec, opening);
}
} // namespace

int FindFirst(const AnsiString& path, int attr, TSearchRec& rec)
{
    if (rec.Path) rec.Path->Clear();
    return ListFirst(path, attr, rec);
}

namespace {
// Directories above the current one whose descriptors are kept for the proof at the return;
// deeper ones are opened again by their paths, so that a walk holds few descriptors however deep.
constexpr std::size_t kKeptLevels = 64;

// Whether the kept listing of the directory at depth, gone back to, is provably that of the
// directory its path names now, unchanged, without opening it again (walkpath.cpp).
bool KeptListingHolds(TSearchRec& rec, const Listing& listing, std::size_t depth)
{
    WalkPath* path = rec.Path.get();
    if (!path || path->Deep() || depth > kKeptLevels || listing.fd < 0 || !rec.Root ||
        rec.Root->keepsTimes != 1)
        return false;
    path->Look();
    // A mount on the root itself is no matter: every resolution starts from the root's
    // descriptor. Below it, the mount table must be as it was when each was opened.
    const std::uint64_t mounts = path->MountChanges(rec.Root->fd);
    const auto placed = [mounts](const Listing& l, std::size_t k) {
        return k == 0 || (mounts != 0 && l.mountsAt == mounts);
    };
    if (!placed(listing, depth)) return false;
    for (std::size_t k = 0; k < depth; ++k) {
        const Listing* above = rec.Above[k].get();
        if (!above || above->fd < 0 || !above->state.trusted || !placed(*above, k)) return false;
    }
    const ProofClock now = ClockNow();
    for (std::size_t k = 0; k < depth; ++k) {
        const Listing& above = *rec.Above[k];
        if (!path->Holds(k, above.fd, above.state, rec.WatchAfter, now)) return false;
    }
    return Unchanged(listing.state, listing.fd, now);
}
} // namespace

int FindFirstBelow(const AnsiString& path, int attr, TSearchRec& rec)
{
    if (Listing* parent = rec.FindHandle.get()) {
        // Its change time, old enough, proves the listing right until it is read (unchanged.cpp).
        if (rec.Resume && !parent->stateRead && parent->fd >= 0 && rec.Root) {
            // Every directory of a walk lies on the root's mount, so the root tells for all.
            if (rec.Root->keepsTimes < 0) rec.Root->keepsTimes = KeepsChangeTimes(rec.Root->fd);
            if (rec.Root->keepsTimes == 1)
                parent->state = StateAfterRead(parent->SeenAfterRead(), parent->start, true);
            parent->stateRead = true;
        }
        if (rec.Above.size() >= kKeptLevels || !rec.Resume) parent->Close();
    }
    rec.Above.push_back(std::move(rec.FindHandle));
    rec.FindHandle = std::move(rec.Spare);
    if (!rec.Path) {
        rec.Path = std::make_shared<WalkPath>();
        rec.Path->Opened = rec.OpenedBelow;
        rec.Path->BeforeWatch = rec.BeforeWatch;
    }
    const std::string_view whole = path;
    const std::size_t mask = whole.rfind('\\');
    const std::size_t name = mask == 0 || mask == std::string_view::npos
                                 ? std::string_view::npos
                                 : whole.rfind('\\', mask - 1);
    rec.Path->Down(name == std::string_view::npos ? std::string_view()
                                                  : whole.substr(name + 1, mask - name - 1));
    return ListFirst(path, attr, rec);
}

int FindFirstAbove(const AnsiString& path, int attr, TSearchRec& rec, bool& kept)
{
    kept = false;
    rec.NoEntry = false;
    EndListing(rec);
    if (rec.Path) rec.Path->Up();
    std::shared_ptr<Listing> above;
    if (!rec.Above.empty()) {
        above = std::move(rec.Above.back());
        rec.Above.pop_back();
    }
    // A listing that a copy of the record shares could have gone on meanwhile.
    if (!above || above.use_count() != 1 || !rec.Resume || !above->state.trusted) {
        if (above && above.use_count() == 1) rec.FindHandle = std::move(above);
        return ListFirst(path, attr, rec);
    }
    const std::size_t depth = rec.Above.size();
    if (!KeptListingHolds(rec, *above, depth)) {
        // The directory is opened by its path exactly as a new listing would be: a rename on
        // the path, a link or a mount put in its way, a permission taken away all show here.
        const Opening opening = BeginOpening(rec);
        Place place;
        if (const int e = ResolveListing(path, rec, place)) {
            rec.FindHandle.reset();
            return Fail(e);
        }
        ++rec.Reopened;
        if (!Unchanged(above->state, place.dir.Get())) {
            above->Reset();
            if (rec.Path) rec.Path->Reopened(depth);
            rec.FindHandle = std::move(above);
            return ReadListing(place, attr, rec, opening);
        }
        above->Close();
        above->fd = place.dir.Release();
        above->mountsAt = opening.mounts;
    }
    Listing& listing = *above;
    listing.attr = attr;
    listing.next = listing.current + 1;
    rec.FindHandle = std::move(above);
    kept = true;
    ++rec.Resumed;
    if (const int e = Advance(listing, rec)) {
        rec.NoEntry = e == ENOENT;
        return Fail(e);
    }
    return 0;
}

int FindNext(TSearchRec& rec)
{
    if (!rec.FindHandle || rec.FindHandle->fd < 0) return Fail(EBADF);
    if (!rec.GuardedBy.empty() && !InGuardedCall() && MayStat(*rec.FindHandle, rec))
        return GuardedFindNext(rec);
    if (const int e = Advance(*rec.FindHandle, rec)) return Fail(e);
    return 0;
}

void FindClose(TSearchRec& rec)
{
    rec.Above.clear();
    if (rec.Path) rec.Path->Clear();
    // A record that alone holds its listing keeps the buffers for its next FindFirst.
    if (rec.FindHandle && rec.FindHandle.use_count() == 1)
        rec.FindHandle->Reset();
    else
        rec.FindHandle.reset();
}

namespace {
// The attributes of an entry of the directory dir (name NUL-terminated) as it is now, and with
// id its identity.
int EntryAttrNow(int dir, std::string_view name, int& attr, TFileId* id)
{
    const bool hidden = name[0] == '.';
    if (id) {
        unsigned mode = 0;
        if (const int e = IdAt(dir, name == "." ? "" : name.data(), *id, &mode)) return e;
        attr = Attributes(mode, hidden);
        return 0;
    }
    struct stat st;
    if (const int e = StatAt(dir, name, st)) return e;
    attr = Attributes(st.st_mode, hidden);
    return 0;
}
} // namespace

int FindEntryAttr(const TSearchRec& rec, int& attr, TFileId* id)
{
    const Listing* listing = rec.FindHandle.get();
    if (!listing || listing->fd < 0 || listing->current >= listing->entries.size())
        return Fail(EBADF);
    const Listing::Entry& entry = listing->entries[listing->current];
    const std::string_view name(listing->names.data() + entry.offset, entry.length);
    if (!rec.GuardedBy.empty() && !InGuardedCall()) {
        // The worker gets a directory descriptor and a name of its own, not the listing, which
        // stays the caller's even when the call is given up. A copy of a descriptor asks no
        // file system.
        const int dir = fcntl(listing->fd, F_DUPFD_CLOEXEC, 0);
        if (dir < 0) return Fail(errno);
        auto out = std::make_shared<std::pair<int, TFileId>>();
        const bool wantId = id != nullptr;
        const int e = GuardedCall(
            rec.GuardedBy, false,
            [dir = std::make_shared<Fd>(dir), copy = AnsiString(name), out, wantId] {
                return EntryAttrNow(dir->Get(), copy, out->first, wantId ? &out->second : nullptr);
            });
        if (e != 0) return Fail(e);
        attr = out->first;
        if (id) *id = out->second;
        return 0;
    }
    if (const int e = EntryAttrNow(listing->fd, name, attr, id)) return Fail(e);
    return 0;
}

int FindGetAttr(const TSearchRec& rec, TFileId* id)
{
    int attr = 0;
    return FindEntryAttr(rec, attr, id) == 0 ? attr : -1;
}

bool FindDirectoryAhead(const TSearchRec& rec)
{
    const Listing* listing = rec.FindHandle.get();
    return !listing || listing->next < listing->dirsEnd;
}

int FindEntryListedId(const TSearchRec& rec, TListedId& id)
{
    Listing* listing = rec.FindHandle.get();
    if (!listing || listing->fd < 0 || listing->current >= listing->entries.size())
        return Fail(EBADF);
    // A file system that may stop answering is not asked here, and proves nothing this way.
    if (!rec.GuardedBy.empty()) return Fail(ENOTSUP);
    if (listing->births < 0) {
        // A kept root's listings all lie on its mount, so the root tells for all.
        int kept = -1;
        if (rec.KeepRoot && rec.Root && rec.Root->fd >= 0) {
            if (rec.Root->keepsBirths < 0)
                rec.Root->keepsBirths = KeepsBirthTimes(rec.Root->fd) ? 1 : 0;
            kept = rec.Root->keepsBirths;
        }
        if (kept < 0) kept = KeepsBirthTimes(listing->fd) ? 1 : 0;
        listing->births =
            kept == 1 && BirthsTellListed(listing->SeenAfterRead(), listing->start, listing->device)
                ? 1
                : 0;
    }
    const Listing::Entry& entry = listing->entries[listing->current];
    if (listing->births == 0 || entry.inode == 0) return Fail(ENOTSUP);
    id.Device = listing->device;
    id.Inode = entry.inode;
    id.ReadSeconds = listing->start.real.tv_sec;
    id.ReadNanoseconds = listing->start.real.tv_nsec;
    id.ClockOffset = listing->start.offset;
    return 0;
}

int CompareListedFile(const TListedId& listed, const TFileId& now)
{
    if (!listed.Known()) return errUntold;
    if (now.Device != listed.Device || now.Inode != listed.Inode) return ESTALE;
    if (!now.HasBirth) return errUntold;
    ReadStart start;
    start.real.tv_sec = static_cast<time_t>(listed.ReadSeconds);
    start.real.tv_nsec = static_cast<long>(listed.ReadNanoseconds);
    start.offset = listed.ClockOffset;
    if (BornBefore(now.BirthSeconds, now.BirthNanoseconds, start, ClockNow())) return 0;
    return BornAfterListed(now.BirthSeconds, now.BirthNanoseconds, start) ? ESTALE : errUntold;
}
