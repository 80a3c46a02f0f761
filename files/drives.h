// Drives and program paths: the drive table, the one path parser and the mapping to host paths.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "beneath.h"
#include "mounts.h"

struct TDrive {
    char Letter;     // lower case, "a" to "z"
    AnsiString Root; // absolute host path of the drive's root directory
    AnsiString Label;
    TRootId Pin{}; // filled in when the drive enters the table
};

// The current table; built from the mounted volumes on first use.
const std::vector<TDrive>& Drives();
// Gives the calling thread a table of its own instead of the shared one (nullptr: the shared
// one again): a worker thread must not share a table that the window's thread may replace.
void SetThreadDrives(std::shared_ptr<const std::vector<TDrive>> drives);
// Replaces the table (tests install fixture directories as drives this way).
void SetDrives(std::vector<TDrive> drives);
// Forgets an installed table, so the next use reads the mounted volumes again.
void ResetDrives();
// Adds a host directory as a drive of its own, with the next letter after the table's last,
// and makes it the drive that CurrentDrive reports; returns its letter. When no letter is
// left, the drive with the last letter gives way to it, and leftOut receives that drive.
char AddFolderDrive(const AnsiString& root, TDrive* leftOut = nullptr);
// The drives of the volumes a file manager would show: "/" as "c", then, in order of mount
// point, each mount point once with what lies on top of it. Shown are the root, real
// local and network file systems, and what is mounted under /media, /mnt and /run/media/USER;
// no pseudo file systems, read-only loop images, container layers, /boot or other plumbing.
// The volume that holds the folder here always gets a letter: when none is left for it, the
// volume with the last letter gives way to it, and leftOut receives that volume.
std::vector<TDrive> DrivesOfMounts(const std::vector<TMount>& mounts, std::string_view here = "",
                                   TDrive* leftOut = nullptr);
// The system's mount table (ReadMountTable) with the volumes' labels.
std::vector<TMount> ReadMounts();
// DrivesOfMounts of the mounts that are directories and can be read now, with the current
// folder as here.
std::vector<TDrive> MountedDrives(TDrive* leftOut = nullptr);
// The path without links, "." or ".."; the path itself when it cannot be resolved.
AnsiString RealPath(const AnsiString& path);
// RealPath of a path on a file system that answers for certain; one on a file system that may
// not answer is taken as it is spelled, as asking could block.
AnsiString RealPathUnasked(const AnsiString& path);
// The text that tells that the root of the drive of letter is no longer the directory the
// table was made with ("Drive F: is no longer /home/me/box: it is now a symbolic link"), or
// empty when it still is, or when it cannot be reached at all.
AnsiString DriveChangedText(char letter);
// The folder drive when one was added, otherwise the drive whose root holds the current
// directory, or 0 when none does.
char CurrentDrive();

// The one mapping between program names and host names: a "\" in a host name is a "/" to the
// program, and back, so that a name can never split into two path components.
constexpr char ProgramChar(char hostChar) { return hostChar == '\\' ? '/' : hostChar; }
constexpr char HostChar(char programChar) { return programChar == '/' ? '\\' : programChar; }
// Program form of a host name; the second form reuses the buffer of name.
AnsiString ProgramName(std::string_view hostName);
void ProgramName(std::string_view hostName, AnsiString& name);

// Whether a path begins with a drive letter and ":"; any other path is a host path.
bool IsDrivePath(std::string_view path);
// The drive of a letter of either case, or nullptr.
const TDrive* FindDrive(char letter);

// A program path taken apart: its drive and the names from the drive root ("X:" and "X:\"
// name the root itself and have none).
struct TProgramPath {
    const TDrive* Drive = nullptr;
    std::vector<std::string_view> Names; // views into the parsed path
};
// Takes apart "X:" + "\" + names joined by "\". 0, or EINVAL for a NUL anywhere; ENOENT for an
// unknown drive, a path that is not a drive path, no "\" after the colon, or a name that is
// empty, "." or ".."; ENAMETOOLONG for a name longer than a host name may be. With lastIsMask
// the last name is a listing mask and is taken as it stands.
int ParseProgramPath(std::string_view path, TProgramPath& parsed, bool lastIsMask = false);

// Host path of a program path, under its drive's root. Empty when the path does not parse; a
// path without a drive letter is returned as it is (a host path), or empty when it holds a NUL.
AnsiString HostPath(const AnsiString& programPath);

namespace platform_detail {
// The pin of a drive on a file system that may stop answering, which is identified only where
// it is opened, in a guarded call.
constexpr int kPinWhenOpened = errDriveChanged + 1;
// Identifies the root of a drive that enters the table (TDrive::Pin).
void PinDriveRoot(TDrive& drive);
// Opens the root directory of drive with flags (O_PATH, O_RDONLY) into root: by the path it
// had when the table was made, through no symbolic link, and only if it is still the same
// directory (errDriveChanged otherwise).
int OpenDriveRoot(const TDrive& drive, int flags, Fd& root);
} // namespace platform_detail
