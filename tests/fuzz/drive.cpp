/*
 * Builds a temporary drive folder with a sibling folder outside it, and installs the first as
 * drive t. Make fills the one static FuzzDrive, which the exit handler reads again to take
 * everything down.
 */
#include "drive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drives.h"

namespace {
FuzzDrive drive;

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "fuzz drive: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

void RemoveDrive()
{
    // Unmounted first, because remove_all cannot delete a mount point; the lazy detach succeeds
    // even while files in it are open.
    if (drive.ownVolume) umount2(drive.root.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(drive.container, ec);
}
} // namespace

FuzzDrive& FuzzDrive::Make(const char* name)
{
    std::string folder = std::string(SCOURLY_FUZZ_DIR) + "/" + name + "-XXXXXX";
    if (!mkdtemp(folder.data())) Die("mkdtemp " + folder);
    drive.container = folder;
    drive.root = folder + "/drive";
    drive.outside = folder + "/outside";
    if (::mkdir(drive.root.c_str(), 0755) != 0) Die("mkdir " + drive.root);
    if (::mkdir(drive.outside.c_str(), 0755) != 0) Die("mkdir " + drive.outside);
    // Without the private remount the tmpfs could propagate to the parent namespace. If a step
    // fails, the drive stays a plain folder.
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", drive.root.c_str(), "tmpfs", 0, "size=64m,mode=0755") == 0)
        drive.ownVolume = true;
    std::atexit(RemoveDrive);
    struct stat st;
    // Read after the mount, so that device is the tmpfs's where there is one.
    if (::stat(drive.root.c_str(), &st) != 0) Die("stat " + drive.root);
    drive.device = st.st_dev;
    SetDrives({{'t', drive.root, ""}});
    return drive;
}
