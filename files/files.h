// File routines on program paths ("C:\DIR\NAME"). Each returns 0 or an errno value; the
// classic calls keep their own signatures on top of one that does, and leave a failure's errno
// for GetLastError.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "sysutils.h"

// Attribute bits of a listing entry and of FileGetAttr.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;
// In a listing's mask: each entry's attributes come from the directory alone (its kind and
// name), which spares a look at every entry's inode; FindGetAttr reads the rest on demand.
constexpr int faKindOnly = 0x100;

namespace platform_detail {
struct Listing;
struct HeldRoot;
class WalkPath;
} // namespace platform_detail

// What tells one file from another, and how many names (hard links) it has. A file system may
// give a new file the inode number of one just deleted; where it has them, the birth time and
// the file handle (which holds the inode's generation) tell the two apart. FUSE and network
// file systems give no identity that can be relied on: their inode numbers and handles may
// follow the path (sshfs's do), so that a file put in another's place on the server looks the
// same. There the identity also holds what they do give: the file's kind, its size and its
// modification time to the nanosecond, which leaves a file changed since unrecognised too.
// The handle comes last: an identity kept for long is its bytes up to the handle's end
// (Packed).
struct TFileId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Links = 0;
    std::int64_t BirthSeconds = 0;
    std::uint32_t BirthNanoseconds = 0;
    bool HasBirth = false;
    // Only where inode numbers may follow the path; 0 elsewhere.
    unsigned Kind = 0; // the file type bits of the mode
    std::uint64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::uint32_t ModifiedNanoseconds = 0;
    int HandleType = 0;
    std::uint32_t HandleSize = 0; // 0: no handle
    std::array<unsigned char, 128> Handle{};

    bool Known() const { return Links != 0; }
    bool Same(const TFileId& other) const
    {
        return Device == other.Device && Inode == other.Inode && HasBirth == other.HasBirth &&
               BirthSeconds == other.BirthSeconds && BirthNanoseconds == other.BirthNanoseconds &&
               Kind == other.Kind && Size == other.Size &&
               ModifiedSeconds == other.ModifiedSeconds &&
               ModifiedNanoseconds == other.ModifiedNanoseconds && HandleType == other.HandleType &&
               HandleSize == other.HandleSize &&
               std::equal(Handle.begin(), Handle.begin() + HandleSize, other.Handle.begin());
    }
    // The identity in the bytes it needs, for the many kept at once, and back.
    std::string_view Packed() const;
    // bytes begins with a Packed identity; false when it holds none.
    static bool Unpack(std::string_view bytes, TFileId& id);
};

// What a walk's listing tells of an entry without a look at its file: the device, the entry's
// inode number, and when the listing's read began. A file of that device and inode number born
// before then is the file the listing named: no other had the number while it lived.
struct TListedId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t ReadSeconds = 0;
    std::int64_t ReadNanoseconds = 0;
    std::int64_t ClockOffset = 0; // the real-time clock less the monotonic one, then

    bool Known() const { return Inode != 0; }
};

// One open directory listing and its current entry.
struct TSearchRec {
    AnsiString Name;
    int Attr = 0;
    std::int64_t Size = 0;
    std::shared_ptr<platform_detail::Listing> FindHandle;
    // Set before the first FindFirst by a walk that lists one drive many times: the record
    // then opens the drive's root once and keeps it, through FindClose, until the record ends
    // or lists another drive; every listing is resolved from it.
    bool KeepRoot = false;
    std::shared_ptr<platform_detail::HeldRoot> Root;
    // The listings of the directories above the current one, kept by FindFirstBelow for
    // FindFirstAbove; false lists every parent again, as the classic walk does.
    std::vector<std::shared_ptr<platform_detail::Listing>> Above;
    std::shared_ptr<platform_detail::Listing> Spare; // a listing's buffers for the next one
    // The path that FindFirstBelow and FindFirstAbove went down and up, for listings deep below
    // the root.
    std::shared_ptr<platform_detail::WalkPath> Path;
    bool KeepPath = true; // false resolves every listing from the root by its path
    // For tests: called when a directory deep below the root has been opened from the one above
    // it, before it is watched.
    std::function<void()> OpenedBelow;
    bool Resume = true;
    // Directory reads made and kept listings gone on with, since the record began.
    std::uint64_t Reads = 0;
    std::uint64_t Resumed = 0;
    // Listings deep below the root whose whole path was resolved again from the root.
    std::uint64_t Rebuilt = 0;
    // Returns whose directory was opened again by its path for the proof.
    std::uint64_t Reopened = 0;
    // How often a directory above is proven in place by its change time before it is watched.
    unsigned WatchAfter = 16;
    // Tests: called just before a directory above the current one is watched after its proofs,
    // with its depth (0 the root), so that a change can be made between a proof and the watch.
    std::function<void(std::size_t depth)> BeforeWatch{};
    // Set by a FindFirst or FindFirstAbove that failed: its directory was read, and no entry
    // that the mask admits was left to hand out; nothing of it went unread.
    bool NoEntry = false;
    // Set by FindFirst: the mount of a file system that may stop answering, whose calls the
    // listing's are guarded by; "" on a local one.
    AnsiString GuardedBy;
    // Set by a walk that lists every kind by kind alone: whether the kind of the entry of this
    // name (program form) in the current listing can change what the walk does. An entry whose
    // listing gives no kind (sshfs lists a folder again from its cache so) and whose kind cannot
    // is handed out as a file without asking the file system; empty: every kind is read.
    std::function<bool(const AnsiString& name)> KindMatters;
};

// 0 when the listing is open and its first entry is in rec; an errno value otherwise, leaving
// rec's Name and Attr as they were. The last component of path is the mask: "*.*" or "*"
// list every entry, any other text lists only the entry of exactly that name. As in the
// classic library, hidden entries and directories are left out unless attr asks for them.
int FindFirst(const AnsiString& path, int attr, TSearchRec& rec);
// 0 with the next entry in rec; non-zero when none is left (Name and Attr kept).
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);
// A walk down and up one path. FindFirstBelow lists path, a subdirectory of the directory of
// rec's listing, and keeps that listing. FindFirstAbove ends rec's listing and goes back to
// the one kept last, whose directory path names: when that directory is provably the one path
// names now and unchanged since its listing was read, the kept listing goes on (kept is set)
// from the entry after the one it was at (ENOENT when none is left); otherwise path is listed
// again from its first entry, as by FindFirst.
int FindFirstBelow(const AnsiString& path, int attr, TSearchRec& rec);
int FindFirstAbove(const AnsiString& path, int attr, TSearchRec& rec, bool& kept);
// Whether an entry after the current one of rec's listing may yet be handed out as a directory;
// where none may, a walk comes back into this listing no more.
bool FindDirectoryAhead(const TSearchRec& rec);
// The full attributes of the listing's current entry, read now into attr. With id, the
// entry's identity is read in the same look.
int FindEntryAttr(const TSearchRec& rec, int& attr, TFileId* id = nullptr);
// FindEntryAttr's attributes, or -1.
int FindGetAttr(const TSearchRec& rec, TFileId* id = nullptr);
// The listing's TListedId of its current entry, without a look at the file; ENOTSUP where the
// file system's birth times prove nothing, or may not for a folder changed in the moment before
// its read, and the entry's TFileId is to be read instead.
int FindEntryListedId(const TSearchRec& rec, TListedId& id);
// Whether the file whose identity now was read since is the file listed: 0 when it is, ESTALE
// when it is another, errUntold when neither can be told (after the clock was stepped back, or
// where its birth time is too coarse, a file born since may show a time from before the read).
constexpr int errUntold = errDriveChanged + 2;
int CompareListedFile(const TListedId& listed, const TFileId& now);

// A file's place, resolved once for one action on the file: the drive's root checked against
// its pin, the directory that holds the file opened beneath it (through no link, on the drive's
// own mount) and held, and the file's name in it. What remains between an identity check and
// the unlink: Linux removes a file only by a name, never by a descriptor, so a file renamed
// over that name in the held directory between the look at its identity and the unlinkat is
// still removed. The window is one system call on a directory the program holds, and a
// directory renamed or replaced above it no longer moves the action elsewhere: it is narrowed,
// not closed.
// Every look and change is made on the held directory by the name, not following a final link;
// the guard is asked once, at the resolution, which mount the calls wait on. Each call returns
// 0 or an errno value, the resolution's when it failed, and leaves it for GetLastError.
class TFilePlace {
public:
    // Parses and resolves path (a program path; a host path is looked at, never changed).
    explicit TFilePlace(const AnsiString& path);
    ~TFilePlace();
    TFilePlace(const TFilePlace&) = delete;
    TFilePlace& operator=(const TFilePlace&) = delete;

    // 0 when the path was resolved; otherwise why not.
    int Error() const { return error_; }
    // The file's identity; with attr, its attribute bits from the same look.
    int Id(TFileId& id, int* attr = nullptr) const;
    // The file's attribute bits.
    int Attr(int& attr) const;
    // FileSetAttr and FileRemove on the held place; with changed, whether the mode had to change.
    int SetAttr(int attr, const TFileId* expected = nullptr, bool* changed = nullptr) const;
    int Remove(const TFileId* expected = nullptr) const;

    struct Held;

private:
    std::shared_ptr<Held> held_;
    AnsiString mount_; // "" on a local file system and on a guarded call's worker
    int error_ = 0;
};

// The attribute bits of the file that name names (a final link is not followed).
int FileAttrOf(const AnsiString& name, int& attr);
// FileAttrOf's attributes, or -1 when the file cannot be reached.
int FileGetAttr(const AnsiString& name);
// True for an existing file that is no directory (a symbolic link counts as a file).
bool FileExists(const AnsiString& name);
// The identity of the file that name names (a final link is not followed).
int FileGetId(const AnsiString& name, TFileId& id);
// faArchive alone gives the owner write permission back; a set faReadOnly takes it away.
// EINVAL for a path without a drive. With a known expected, nothing changes (ESTALE) unless the
// name still names that file and the file has gained no names since.
int FileSetAttr(const AnsiString& name, int attr, const TFileId* expected = nullptr);
// Removes a file (or a symbolic link, never its target); EINVAL for a path without a drive.
// With a known expected, nothing is removed (ESTALE) when the name names another file at the
// look just before the unlink; a rename over the name between the two still removes the
// other file (see TFilePlace).
int FileRemove(const AnsiString& name, const TFileId* expected = nullptr);
// FileRemove as the classic call: whether the file is gone.
bool DeleteFile(const AnsiString& name, const TFileId* expected = nullptr);
// Free bytes available to the user on drive n (0 = the drive of the current directory,
// 1 = "a", 2 = "b" ...).
int DiskFreeOf(std::uint8_t drive, std::int64_t& bytes);
// DiskFreeOf's bytes, or -1 when the drive cannot be read.
std::int64_t DiskFree(std::uint8_t drive);

// The errno of the last failed file routine.
int GetLastError();
