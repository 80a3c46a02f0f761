// Which mounted volumes become drives and which letters they get, and a folder as a drive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "drives.h"
#include "files.h"
#include "fixture.h"

namespace {
std::string Letters(const std::vector<TDrive>& drives)
{
    std::string shown;
    for (const TDrive& drive : drives) {
        if (!shown.empty()) shown += ' ';
        shown += drive.Letter;
        shown += '=' + drive.Root;
        if (!drive.Label.empty()) shown += " [" + drive.Label + "]";
    }
    return shown;
}

// Runs body in a forked child with a mount namespace of its own, whose mounts no other process
// sees and which the kernel takes away with the child, and returns what body returns; or why
// there is no such namespace here, after "skip: ".
std::string InOwnMounts(const std::function<std::string()>& body)
{
    if (std::string why = MountUnavailable(); !why.empty()) return "skip: " + why;
    return InChild([&] {
        if (std::string why = EnterOwnMountNamespace(); !why.empty()) return "skip: " + why;
        return body();
    });
}
} // namespace

TEST(Drives, TheVolumesAFileManagerShows)
{
    struct Case {
        std::vector<TMount> mounts; // type, device, mount point, options, label
        std::string drives;
        std::string here{};    // the current folder
        std::string leftOut{}; // the volume that gave way to its volume
    };
    const TMount root{"ext4", "/dev/sda2", "/", "rw,relatime", ""};
    const Case cases[] = {
        // A desktop: its plumbing is left out, removable media and real volumes are in.
        {{
             {"sysfs", "sysfs", "/sys", "rw", ""},
             {"proc", "proc", "/proc", "rw", ""},
             {"devtmpfs", "udev", "/dev", "rw", ""},
             {"tmpfs", "tmpfs", "/run", "rw", ""},
             {"ext4", "/dev/sda2", "/", "rw,relatime", "system"},
             {"securityfs", "securityfs", "/sys/kernel/security", "rw", ""},
             {"cgroup2", "cgroup2", "/sys/fs/cgroup", "rw", ""},
             {"autofs", "systemd-1", "/proc/sys/fs/binfmt_misc", "rw", ""},
             {"hugetlbfs", "hugetlbfs", "/dev/hugepages", "rw", ""},
             {"mqueue", "mqueue", "/dev/mqueue", "rw", ""},
             {"debugfs", "debugfs", "/sys/kernel/debug", "rw", ""},
             {"fusectl", "fusectl", "/sys/fs/fuse/connections", "rw", ""},
             {"squashfs", "/dev/loop0", "/snap/core22/1380", "ro,nodev,relatime", ""},
             {"squashfs", "/dev/loop1", "/snap/firefox/4173", "ro,nodev,relatime", ""},
             {"vfat", "/dev/sda1", "/boot/efi", "rw,relatime", "EFI"},
             {"ext4", "/dev/sda3", "/boot", "rw,relatime", ""},
             {"ext4", "/dev/sda4", "/home", "rw,relatime", "home"},
             {"binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc", "rw", ""},
             {"tmpfs", "tmpfs", "/run/user/1000", "rw", ""},
             {"fuse.portal", "portal", "/run/user/1000/doc", "rw", ""},
             {"fuse.gvfsd-fuse", "gvfsd-fuse", "/run/user/1000/gvfs", "rw", ""},
             {"vfat", "/dev/sdb1", "/run/media/me/STICK", "rw,nosuid,nodev", "STICK"},
             {"iso9660", "/dev/sr0", "/media/cdrom0", "ro,nosuid,nodev", "DEBIAN"},
             {"ext4", "/dev/sdc1", "/mnt/backup", "rw,relatime", ""},
             {"nfs4", "server:/export", "/srv/share", "rw,relatime", ""},
             {"fuse.sshfs", "me@host:", "/home/me/remote", "rw,nosuid,nodev", ""},
             {"overlay", "overlay", "/var/lib/docker/overlay2/0f3e/merged", "rw", ""},
             {"nsfs", "nsfs", "/run/docker/netns/1a2b", "rw", ""},
             {"fuse.lxcfs", "lxcfs", "/var/lib/lxcfs", "rw", ""},
             {"efivarfs", "efivarfs", "/sys/firmware/efi/efivars", "rw", ""},
             {"tracefs", "tracefs", "/sys/kernel/tracing", "rw", ""},
         },
         "c=/ [system] d=/home [home] e=/home/me/remote f=/media/cdrom0 [DEBIAN] g=/mnt/backup "
         "h=/run/media/me/STICK [STICK] i=/srv/share"},
        // The root is "c" whatever it is; a container's overlay root too.
        {{{"overlay", "overlay", "/", "rw,relatime", ""},
          {"tmpfs", "shm", "/dev/shm", "rw", ""},
          {"overlay", "overlay", "/var/lib/containers/storage/overlay/1c/merged", "rw", ""},
          {"ext4", "/dev/vda1", "/workspace", "rw", ""}},
         "c=/ d=/workspace"},
        // No root in the list: "c" is "/" all the same.
        {{{"ext4", "/dev/sdb1", "/data", "rw", ""}}, "c=/ d=/data"},
        // Letters follow the mount points, not the order of mounting; a mount point mounted
        // over is one drive, with the label of what lies on top.
        {{root,
          {"xfs", "/dev/sdb1", "/srv", "rw", "old"},
          {"btrfs", "/dev/sdc1", "/data", "rw", ""},
          {"xfs", "/dev/sdd1", "/srv", "rw", "new"}},
         "c=/ d=/data e=/srv [new]"},
        // Read-only loop images of any kind stay out; a writable loop mount and removable
        // media under /media and /mnt are volumes. A squashfs is an image wherever it lies.
        {{root,
          {"squashfs", "/dev/loop2", "/mnt/image", "ro,relatime", ""},
          {"squashfs", "/dev/sdb2", "/opt/firmware", "ro", ""},
          {"erofs", "/dev/loop3", "/opt/app", "ro", ""},
          {"ext4", "/dev/loop4", "/opt/image", "ro,relatime", ""},
          {"ext4", "/dev/loop5", "/srv/disk", "rw,relatime", ""},
          {"iso9660", "/dev/loop6", "/media/me/DVD", "ro", "DVD"},
          {"fuse.squashfuse", "squashfuse", "/tmp/.mount_App", "ro,nosuid", ""}},
         "c=/ d=/media/me/DVD [DVD] e=/srv/disk"},
        // Only the mounts that udisks makes under /run; the rest of /run is plumbing.
        {{root,
          {"ext4", "/dev/sdb1", "/run/media/me", "rw", ""},
          {"ext4", "/dev/sdb2", "/run/media/me/DISK", "rw", "DISK"},
          {"ext4", "/dev/sdb3", "/run/mount/x", "rw", ""},
          {"ext4", "/dev/sdb4", "/runner", "rw", ""}},
         "c=/ d=/run/media/me/DISK [DISK] e=/runner"},
        // Twenty-four volumes fill d to z; the next ones get no letter.
        {[&] {
             std::vector<TMount> many{root};
             for (char i = 0; i < 26; ++i)
                 many.push_back({"ext4", "/dev/x", std::string("/mnt/") + char('a' + i), "rw", ""});
             return many;
         }(),
         [] {
             std::string shown = "c=/";
             for (char i = 0; i < 23; ++i)
                 shown += std::string(" ") + char('d' + i) + "=/mnt/" + char('a' + i);
             return shown;
         }()},
    };
    for (const Case& c : cases) {
        std::string input;
        for (const TMount& m : c.mounts)
            input += " " + m.Root;
        SCOPED_TRACE(input);
        EXPECT_EQ(Letters(DrivesOfMounts(c.mounts)), c.drives);
    }

    // The volume of the current folder always has a letter: the volume with the last letter
    // gives way to it. Where it has one anyway, nothing changes.
    std::vector<TMount> many{root};
    for (char i = 0; i < 26; ++i)
        many.push_back({"ext4", "/dev/x", std::string("/mnt/") + char('a' + i), "rw", ""});
    many.push_back({"ext4", "/dev/y", "/mnt/y/inner", "rw", "in"});
    const auto upTo = [](char last) {
        std::string shown = "c=/";
        for (char i = 0; 'd' + i <= last; ++i)
            shown += std::string(" ") + char('d' + i) + "=/mnt/" + char('a' + i);
        return shown;
    };
    const Case here[] = {
        {many, upTo('y') + " z=/mnt/y", "/mnt/y/sub", "z=/mnt/w"},
        {many, upTo('y') + " z=/mnt/y/inner [in]", "/mnt/y/inner/a/b", "z=/mnt/w"},
        {many, upTo('y') + " z=/mnt/z", "/mnt/z", "z=/mnt/w"},
        {many, upTo('z'), "/mnt/w/sub", ""},
        {many, upTo('z'), "/mnt/c", ""},
        // Not below any shown volume but the root; a name that only begins like one.
        {many, upTo('z'), "/home/me", ""},
        {many, upTo('z'), "/mnt/yy", ""},
        {many, upTo('z'), "", ""},
    };
    for (const Case& c : here) {
        SCOPED_TRACE(c.here);
        TDrive leftOut{0, "", ""};
        EXPECT_EQ(Letters(DrivesOfMounts(c.mounts, c.here, &leftOut)), c.drives);
        EXPECT_EQ(leftOut.Letter ? Letters({leftOut}) : "", c.leftOut);
    }
}

TEST(Drives, AFolderIsTheNextLetterAndTheStartDrive)
{
    FixtureTree t(0);
    t.Dir("project/sub");
    t.File("project/sub/old.tmp");
    t.Dir("elsewhere");
    SetDrives({{'c', "/", ""}, {'d', t.Host("elsewhere"), ""}, {'e', t.Root(), "fixture"}});
    const ScopedCwd cwd(t.Host("elsewhere"));
    EXPECT_EQ(CurrentDrive(), 'd');

    EXPECT_EQ(AddFolderDrive(t.Host("project")), 'f');
    ASSERT_EQ(Drives().size(), 4u);
    EXPECT_EQ(Drives()[3].Letter, 'f');
    EXPECT_EQ(Drives()[3].Root, t.Host("project"));
    EXPECT_EQ(Drives()[3].Label, "");
    // Drive 0 is the folder, wherever the current directory is.
    EXPECT_EQ(CurrentDrive(), 'f');
    EXPECT_EQ(HostPath("F:\\sub\\old.tmp"), t.Host("project/sub/old.tmp"));
    EXPECT_TRUE(FileExists("F:\\sub\\old.tmp"));
    // Other programs write to this volume meanwhile; an exact figure follows below.
    EXPECT_NEAR(static_cast<double>(DiskFree(0)), static_cast<double>(DiskFree(6)),
                static_cast<double>(DiskFree(6)) / 100);

    // A table installed afterwards forgets the folder.
    SetDrives({{'c', "/", ""}, {'d', t.Host("elsewhere"), ""}});
    EXPECT_EQ(CurrentDrive(), 'd');

    // With z taken, the volume with the last letter gives way to the folder, which is told.
    SetDrives({{'c', "/", ""}, {'z', t.Host("elsewhere"), ""}});
    TDrive leftOut{0, "", ""};
    EXPECT_EQ(AddFolderDrive(t.Host("project"), &leftOut), 'z');
    EXPECT_EQ(leftOut.Letter, 'z');
    EXPECT_EQ(leftOut.Root, t.Host("elsewhere"));
    ASSERT_EQ(Drives().size(), 2u);
    EXPECT_EQ(Drives()[1].Root, t.Host("project"));
    EXPECT_EQ(CurrentDrive(), 'z');
    EXPECT_TRUE(FileExists("Z:\\sub\\old.tmp"));
    // So with every letter from c to z shown.
    std::vector<TDrive> full;
    for (char letter = 'c'; letter <= 'z'; ++letter)
        full.push_back({letter, t.Host("elsewhere"), ""});
    SetDrives(full);
    EXPECT_EQ(AddFolderDrive(t.Host("project")), 'z');
    ASSERT_EQ(Drives().size(), 24u);
    EXPECT_EQ(Drives()[22].Letter, 'y');
    EXPECT_EQ(HostPath("Z:\\sub\\old.tmp"), t.Host("project/sub/old.tmp"));

    if (const std::string why = MountUnavailable(); !why.empty()) {
        ResetDrives();
        GTEST_SKIP() << why;
    }
    // The free space of drive 0 is that of the folder's volume.
    t.Dir("vol");
    const ScopedMount volume("tmpfs", t.Host("vol"), "size=4m");
    SetDrives({{'c', "/", ""}, {'d', t.Host("elsewhere"), ""}});
    EXPECT_EQ(AddFolderDrive(t.Host("vol")), 'e');
    EXPECT_EQ(DiskFree(0), 4 * 1024 * 1024);
    EXPECT_EQ(DiskFree(5), 4 * 1024 * 1024);
    ResetDrives();
}

TEST(Drives, TheMountTableIsReadFieldByFieldWithItsEscapesUndone)
{
    const std::vector<TMount> mounts =
        ParseMountTable("/dev/sda2 / ext4 rw,relatime 0 0\n"
                        "server:/export /mnt/my\\040share nfs4 rw,vers=4.2 0 0\n"
                        "tank\t/srv/a\\011b\tzfs  rw 0 0\n"
                        "short line\n"
                        "\n"
                        "sshfs#me@host:/ /home/me/far fuse.sshfs rw 0 0");
    ASSERT_EQ(mounts.size(), 4u);
    const auto shown = [](const TMount& m) {
        return m.Type + "|" + m.Device + "|" + m.Root + "|" + m.Options;
    };
    EXPECT_EQ(shown(mounts[0]), "ext4|/dev/sda2|/|rw,relatime");
    EXPECT_EQ(shown(mounts[1]), "nfs4|server:/export|/mnt/my share|rw,vers=4.2");
    EXPECT_EQ(shown(mounts[2]), "zfs|tank|/srv/a\tb|rw");
    EXPECT_EQ(shown(mounts[3]), "fuse.sshfs|sshfs#me@host:/|/home/me/far|rw");
}

TEST(Drives, APathLiesUnderAMountPointByWholeNames)
{
    const struct {
        const char* path;
        const char* top;
        bool under;
    } cases[] = {
        {"/media/stick", "/media", true}, {"/media", "/media", true}, {"/mediax", "/media", false},
        {"/med", "/media", false},        {"/anything", "/", true},   {"/", "/", true},
        {"relative", "/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathUnder(c.path, c.top), c.under) << c.path << " under " << c.top;
}

TEST(Drives, TheMountTableAsTheSystemHasIt)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // The table writes a blank in a mount point as an escape; the drive is the real folder.
    FixtureTree t(0);
    t.Dir("my disk");
    const ScopedMount volume("tmpfs", t.Host("my disk"), "size=1m");
    const std::vector<TMount> now = ReadMounts();
    const TMount* found = nullptr;
    for (const TMount& mount : now)
        if (mount.Root == t.Host("my disk")) found = &mount;
    ASSERT_NE(found, nullptr) << "the mount on \"my disk\" is not in the table";
    EXPECT_EQ(found->Type, "tmpfs");
    EXPECT_NE(found->Options.find("size=1024k"), std::string::npos) << found->Options;
    // However many volumes the machine has, that of the current folder has a letter.
    const ScopedCwd in(t.Host("my disk"));
    bool drive = false;
    for (const TDrive& d : MountedDrives())
        drive = drive || d.Root == t.Host("my disk");
    EXPECT_TRUE(drive);
}

// On a machine with more volumes than letters the drive table the program makes still has one
// for the volume of the current folder: it is the start drive, not "/" around it.
TEST(Drives, TheCurrentFolderOnAVolumeBeyondTheLettersHasOne)
{
    FixtureTree t(0);
    t.Dir("many");
    const std::string text = InOwnMounts([&] {
        const std::string base = t.Host("many");
        if (mount("tmpfs", base.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip: cannot mount a tmpfs: ") + std::strerror(errno);
        for (int i = 0; i < 30; ++i) {
            const std::string volume = base + "/v" + std::to_string(10 + i);
            mkdir(volume.c_str(), 0755);
            if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string("skip: cannot mount a tmpfs: ") + std::strerror(errno);
        }
        mkdir((base + "/v39/sub").c_str(), 0755);
        if (chdir((base + "/v39/sub").c_str()) != 0) return std::string("chdir failed");
        // What the table tells on standard error, read back from a file.
        const std::string told = t.Host("told");
        std::fflush(stderr);
        if (!std::freopen(told.c_str(), "w", stderr)) return std::string("no stderr file");
        ResetDrives();
        std::string result = Letters(Drives()) + "\n";
        const char current = CurrentDrive();
        result += std::string("current ") + (current ? current : '0') + "\n";
        std::fflush(stderr);
        FILE* in = std::fopen(told.c_str(), "r");
        for (int c; in && (c = std::fgetc(in)) != EOF;)
            result.push_back(static_cast<char>(c));
        if (in) std::fclose(in);
        return result;
    });
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text.substr(6);
    const std::string volume = t.Host("many/v39");
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(" z=" + volume + "\n"), std::string::npos);
    EXPECT_NE(text.find("\ncurrent z\n"), std::string::npos);
    // The volume that had z is named: 30 volumes of the test's own fill any letters left.
    EXPECT_NE(text.find(": no drive letter is left: z: /"), std::string::npos);
    EXPECT_NE(text.find(" is not shown, for " + volume + ", which holds the current folder\n"),
              std::string::npos);
}
