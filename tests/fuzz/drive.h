// A fixture drive for the fuzz targets: a folder under the build tree, as root a tmpfs of its own
// in a private mount namespace (so that nothing stays mounted when the process is killed), with
// a folder beside it that lies outside the drive.
#pragma once

#include <string>
#include <sys/types.h>

struct FuzzDrive {
    std::string container; // holds the drive and the folder beside it
    std::string root;      // the drive root, installed as drive "t"
    std::string outside;   // beside the drive, never to be reached through it
    bool ownVolume = false;
    dev_t device = 0; // the root's file system

    // Makes it and installs it as the only drive; removed again when the process exits.
    static FuzzDrive& Make(const char* name);
};
