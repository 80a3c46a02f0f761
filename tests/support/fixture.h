// A real directory tree under a temporary folder, installed as a drive for the file routines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives.h"

class FixtureTree {
public:
    // Makes an empty temporary folder; with a letter, installs it as that drive (the only one).
    explicit FixtureTree(char letter = 't');
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::string& Root() const { return root_; }
    // Host path of a path relative to the root ("a/b.txt").
    std::string Host(const std::string& rel) const
    {
        return rel.empty() ? root_ : root_ + "/" + rel;
    }

    // Each makes the missing parent directories too.
    void File(const std::string& rel, const std::string& content = "");
    void Dir(const std::string& rel);
    void Link(const std::string& rel, const std::string& target);
    void Chmod(const std::string& rel, unsigned mode);
    bool Exists(const std::string& rel) const; // without following a final link

private:
    std::string root_;
};

// Makes the drive table again from the drives it has, as the program makes it after a volume
// was mounted on a drive's root: each root is identified anew.
void RemakeDriveTable();

// Makes path a folder with mode when it is missing. Empty when it is then a folder of the
// running user's own (a real folder, no link, owned by this user, writable by no one else);
// otherwise what is wrong with it, and nothing in it is touched.
std::string OwnFolderProblem(const std::string& path, unsigned mode);

// The permission bits of a host path, not following a final link; -1 when it is missing.
int ModeOf(const std::string& hostPath);

// True when the tests run as root: only then do permission bits need a child without
// privileges to mean anything.
bool RunningAsRoot();
// Why the tests cannot mount a file system here, or "" when they can: root is not enough where
// the capability to mount was taken away, as in many containers. Found once per program, by
// mounting a tmpfs in a forked child's own mount namespace.
std::string MountUnavailable();
// Moves the calling thread into a mount namespace of its own with private mounts: no other
// process sees what it mounts then, and the kernel takes that away when the process ends. Made
// before any other thread starts, the program's threads share it. "" when done, else why not.
std::string EnterOwnMountNamespace();
// The trial of whether a kind of mount can be had here: runs mount in a forked child, in a mount
// namespace of its own, given a new empty folder to mount on, which goes once the child has.
// "" when mount returned, else what it threw or why there is no such namespace.
std::string TrialMount(const std::function<void(const std::string& folder)>& mount);
// Everything that can still be read from fd, which is then closed.
std::string ReadAllAndClose(int fd);

// A file system mounted on a directory for the life of the object (root only); unmounted
// lazily, so a listing still open cannot keep it.
class ScopedMount {
public:
    // type "tmpfs" with options such as "size=8m", or type "bind" with source a directory.
    ScopedMount(const std::string& type, const std::string& target, const std::string& options = "",
                const std::string& source = "");
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

private:
    std::string target_;
};

// A file system of a type (ext2, ext3, ext4, xfs, btrfs) made in an image file and
// loop-mounted on a directory for the life of the object (root only, with the type's mkfs, the
// kernel's driver and the loop driver); the image goes with it. Unavailable says why not.
class ScopedLoopImage {
public:
    // options are added to the mkfs command, such as "-I 128" for ext4's small inodes.
    ScopedLoopImage(const std::string& type, const std::string& image, const std::string& target,
                    const std::string& options = "");
    ~ScopedLoopImage();
    ScopedLoopImage(const ScopedLoopImage&) = delete;
    ScopedLoopImage& operator=(const ScopedLoopImage&) = delete;
    // Empty when one of the type can be made here, else the reason.
    static std::string Unavailable(const std::string& type);

private:
    std::string image_, target_;
};

// The current directory changed for the life of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string saved_;
};

// Runs body in a forked child and returns the text it returns, with " (child failed)" after it
// when the child could not hand it over.
std::string InChild(const std::function<std::string()>& body);
// Runs body without root's privileges and returns its text: as root in a forked child that
// has become "nobody" (the paths it uses must be reachable for others), otherwise in-process.
std::string Unprivileged(const std::function<std::string()>& body);

// The names in the open directory dir but "." and "..", read by descriptor.
std::vector<std::string> NamesIn(int dir);

// What a file is to the holders of its other names: mode, owner, link count, size and contents.
std::string FileStateOf(const std::string& hostPath);

// A read-only file at rel on the drive with a second hard link that is never found: in the
// folder "other" of the drive, or, with outside, beside a folder that is bind-mounted as the
// drive (root only).
class SecondName {
public:
    SecondName(FixtureTree& drive, const std::string& rel, bool outside);
    ~SecondName();
    SecondName(const SecondName&) = delete;
    SecondName& operator=(const SecondName&) = delete;
    const std::string& Other() const { return other_; }

private:
    std::unique_ptr<FixtureTree> base_;
    std::unique_ptr<ScopedMount> mount_;
    std::string other_;
};

// A chain of levels folders, each named name inside the last, under root, with a file named
// file at its bottom; made and read by descriptor, as its paths outgrow the system's limit.
void MakeDeepChain(const std::string& root, int levels, const std::string& name,
                   const std::string& file);
// Whether the file at the bottom of such a chain is there.
bool DeepChainFileExists(const std::string& root, int levels, const std::string& name,
                         const std::string& file);
// Removes such a chain, whatever its bottom holds.
void RemoveDeepChain(const std::string& root, const std::string& name);
