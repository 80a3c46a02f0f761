// The system's mount table: read and parsed in one place, for the drive list and for the
// routines that must know which file systems may stop answering.
#pragma once

#include <string_view>
#include <vector>

#include "sysutils.h"

// One line of the system's mount table.
struct TMount {
    AnsiString Type{};    // "ext4", "squashfs", "fuse.sshfs" ...
    AnsiString Device{};  // "/dev/sda1", "server:/export", "proc" ...
    AnsiString Root{};    // the mount point
    AnsiString Options{}; // "rw,relatime" ...
    AnsiString Label{};   // the volume's label, empty when it has none
};

// The mounts of a table in the form of /proc/self/mounts, in its order, their fields with the
// table's escapes ("\040" a blank) undone; lines with fewer than four fields are left out.
std::vector<TMount> ParseMountTable(std::string_view text);
// The system's table (/proc/self/mounts), without labels.
std::vector<TMount> ReadMountTable();

// The whole text of the file open as fd, from its start; false when a read failed, as a
// table read short would lack the mounts it did not reach.
bool ReadWhole(int fd, std::string& text);
// A path made absolute by its text alone (the kernel knows the current directory without
// asking its file system), with "." and ".." folded and no "/" doubled or at its end; "" when
// the current directory is not known.
AnsiString Absolute(const AnsiString& path);

// Whether path is top or lies beneath it, by their text; every absolute path lies beneath "/".
bool PathUnder(std::string_view path, std::string_view top);

// Network and FUSE file systems: a server or a daemon that stops answering stops every call.
bool MayBlockType(std::string_view type);
// Starts watching the mount table for mounts that may stop answering; the drive table does so
// when it is made, so that the routines keep no descriptor of their own later.
void WatchMounts();
// The mount point of the file system that may stop answering under which a host path (absolute,
// or relative to the current directory) lies, or "" when it lies on a local one; "/" when the
// mount table cannot be read. Read from the mount table by the path's text alone: asking the
// file system could itself block.
AnsiString BlockingMountOf(const AnsiString& hostPath);
// The same for a drive's root, remembered until the table changes: a walk asks it for every
// listing.
AnsiString BlockingMountOfRoot(const AnsiString& root);
