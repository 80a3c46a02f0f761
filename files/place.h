// Resolution of program paths beneath their drive's root, the one way the file routines reach
// a file by its name: no link followed, no mount crossed. Internal to the file routines.
#pragma once

#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#include "beneath.h"
#include "drives.h"
#include "files.h"

namespace platform_detail {
// What the file routines (files.cpp) read of a file and record of a failure, for the listings too.
// Records error for GetLastError and returns it.
int Fail(int error);
// The attribute bits of a file of that mode; hidden: its name begins with ".".
int Attributes(mode_t mode, bool hidden);
// Whether the last component of a host path begins with ".".
bool HiddenName(std::string_view name);
// The identity of the file name names in dir, not following a final link (an empty name: dir
// itself); with mode, its type and permission bits from the same look.
int IdAt(int dir, const char* name, TFileId& id, unsigned* mode = nullptr);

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

// Opens the directory that holds the path's last component. A drive path is resolved from
// the drive root, never through a symbolic link and never onto another file system.
// readable: the directory is opened for listing (last is a mask).
int Resolve(const AnsiString& path, bool readable, Place& place);
} // namespace platform_detail
