// The drive table: which host directory each drive letter stands for.
#pragma once

#include "sysutils.h"

struct TDrive {
    char Letter;     // lower case, "a" to "z"
    AnsiString Root; // absolute host path of the drive's root directory
    AnsiString Label;
};

// The current table; built from the mounted volumes on first use.
const std::vector<TDrive>& Drives();
// Replaces the table (tests install fixture directories as drives this way).
void SetDrives(std::vector<TDrive> drives);
// Forgets an installed table, so the next use reads the mounted volumes again.
void ResetDrives();
// The table a file manager would show: "/" as "c", then the other real volumes in order of
// mount point.
std::vector<TDrive> MountedDrives();
// The drive whose root holds the current directory, or 0 when none does.
char CurrentDrive();

// Host path of a program path: "X:" + "\" + names joined by "\". A "/" inside a program name
// stands for a "\" in the host name. Empty when the drive letter is unknown or the path is
// not a drive path; a path without a drive letter is returned as it is (a host path).
AnsiString HostPath(const AnsiString& programPath);
// Program form of a host name: each "\" becomes "/".
AnsiString ProgramName(const AnsiString& hostName);
