// Fixture trees, mounts and the other real things the tests make, and how they are taken away.
#include "fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {
void Check(int rc, const std::string& what)
{
    if (rc != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string MakeTempFolder()
{
    std::string tmpl = (fs::temp_directory_path() / "scourly-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}
} // namespace

FixtureTree::FixtureTree(char letter) : root_(MakeTempFolder())
{
    if (letter) SetDrives({{letter, root_, ""}});
}

namespace {
void RemoveContents(int dir);

// Removes the entry name of dir, and all it holds when it is a directory, through descriptors
// and following no link: whatever was put in the tree meanwhile, nothing outside it changes.
void RemoveEntry(int dir, const char* name)
{
    // Flags of 0 remove a file or the link itself; a directory makes the call fail and goes on to
    // the steps below.
    if (unlinkat(dir, name, 0) == 0) return;
    // O_PATH needs no read permission on the folder, so one that a test left with mode 0000 opens
    // too; O_NOFOLLOW together with O_DIRECTORY refuses a link.
    const int path = openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (path < 0) return;
    // Write and search permission back, so that what it holds can be removed; through the
    // descriptor, as a chmod by name would follow a link.
    chmod(("/proc/self/fd/" + std::to_string(path)).c_str(), 0700);
    // Opened as "." of the descriptor, not by name again, so this is the very folder whose mode
    // was just changed.
    const int sub = openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(path);
    if (sub < 0) return;
    // Nor into what is mounted there (a test leaves a mount behind only by mistake).
    const auto mountOf = [](int fd) {
        struct statx stx;
        return statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 ? stx.stx_mnt_id : 0;
    };
    // Mount ids are compared, as a bind mount of the same file system has the same device number.
    // An id of 0 means that statx failed, and the folder is then left alone.
    const auto mount = mountOf(dir);
    if (mount == 0 || mountOf(sub) != mount) {
        close(sub);
        return;
    }
    RemoveContents(sub);
    close(sub);
    unlinkat(dir, name, AT_REMOVEDIR);
}

void RemoveContents(int dir)
{
    for (const std::string& n : NamesIn(dir))
        RemoveEntry(dir, n.c_str());
}

void RemoveFolder(const std::string& path)
{
    const fs::path root(path);
    const int parent =
        open(root.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0) return;
    RemoveEntry(parent, root.filename().c_str());
    close(parent);
}
} // namespace

std::vector<std::string> NamesIn(int dir)
{
    std::vector<std::string> names;
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and the
    // caller keeps dir. Both share one read position: pass a descriptor whose listing was not read
    // before.
    DIR* listing = fdopendir(dup(dir));
    if (!listing) return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string n = entry->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(listing);
    return names;
}

FixtureTree::~FixtureTree()
{
    ResetDrives();
    RemoveFolder(root_);
}

void FixtureTree::File(const std::string& rel, const std::string& content)
{
    fs::create_directories(fs::path(Host(rel)).parent_path());
    std::ofstream out(Host(rel), std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + rel);
}

void FixtureTree::Dir(const std::string& rel) { fs::create_directories(Host(rel)); }

void FixtureTree::Link(const std::string& rel, const std::string& target)
{
    fs::create_directories(fs::path(Host(rel)).parent_path());
    Check(symlink(target.c_str(), Host(rel).c_str()), "symlink " + rel);
}

void FixtureTree::Chmod(const std::string& rel, unsigned mode)
{
    Check(chmod(Host(rel).c_str(), mode), "chmod " + rel);
}

bool FixtureTree::Exists(const std::string& rel) const
{
    struct stat st;
    return lstat(Host(rel).c_str(), &st) == 0;
}

void RemakeDriveTable() { SetDrives(std::vector<TDrive>(Drives())); }

std::string OwnFolderProblem(const std::string& path, unsigned mode)
{
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return path + ": " + std::strerror(errno);
    // The checks also run on a folder made just now, and lstat shows a link as a link instead of
    // the folder it points to.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    std::string wrong;
    if (S_ISLNK(st.st_mode))
        wrong = "it is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        wrong = "it is no folder";
    else if (st.st_uid != geteuid())
        wrong = "it belongs to user " + std::to_string(st.st_uid);
    else if (st.st_mode & 022) {
        // The test above is for the write bits of group and others: 0711 & 022 is 0 and passes,
        // while 0775 & 022 is 020 and is reported as "mode 0775".
        char bits[8];
        std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        wrong = std::string("others may write to it (mode ") + bits + ")";
    }
    if (wrong.empty()) return "";
    return path + " is not a folder of this user's own: " + wrong +
           "; remove it, or build where other users can reach the build tree";
}

int ModeOf(const std::string& hostPath)
{
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool RunningAsRoot() { return geteuid() == 0; }

namespace {
// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash octal.
std::string MountPointOf(const std::string& field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            path.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            path.push_back(field[i]);
        }
    }
    return path;
}

// Each mount this process can see made private, where its root is none (a chroot's): the
// mount that holds the root is out of reach, and is left as it is.
std::string MakeSeenMountsPrivate()
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const std::string path = MountPointOf(point);
        if (mount(nullptr, path.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
            return "the mount on " + path + " cannot be made private: " + std::strerror(errno);
    }
    return "";
}
} // namespace

std::string EnterOwnMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of the tests' own: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
    // A chroot's root is no mount point.
    if (errno == EINVAL) return MakeSeenMountsPrivate();
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
}

std::string TrialMount(const std::function<void(const std::string& folder)>& mount)
{
    // Made and removed out here, once the child and its mounts are gone, whatever it left; not
    // a FixtureTree, whose end would take the drives of the test that asks.
    const std::string folder = MakeTempFolder();
    std::string why = InChild([&mount, &folder] {
        if (std::string problem = EnterOwnMountNamespace(); !problem.empty()) return problem;
        try {
            mount(folder);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    RemoveFolder(folder);
    return why;
}

std::string MountUnavailable()
{
    if (!RunningAsRoot()) return "mounting needs root";
    static const std::string why = TrialMount(
        [](const std::string& folder) { const ScopedMount tmpfs("tmpfs", folder, "size=1m"); });
    return why.empty() ? "" : "the tests cannot mount here: " + why;
}

ScopedMount::ScopedMount(const std::string& type, const std::string& target,
                         const std::string& options, const std::string& source)
    : target_(target)
{
    const bool bind = type == "bind";
    // A bind mount takes its source folder and ignores type and options; any other type stands in
    // for the source too, as a file system like tmpfs has no device.
    const int rc = bind ? mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr)
                        : mount(type.c_str(), target.c_str(), type.c_str(), 0, options.c_str());
    Check(rc, "mount " + type + " on " + target);
}

ScopedMount::~ScopedMount() { umount2(target_.c_str(), MNT_DETACH); }

namespace {
// How each type is made: the smallest image its mkfs takes (sparse, so the size costs no disk),
// and the flag that makes it write over whatever the image holds.
struct LoopType {
    const char* name;
    const char* package;
    long megabytes;
    const char* force;
};
constexpr LoopType kLoopTypes[] = {
    {"ext2", "e2fsprogs", 16, "-q -F"},     {"ext3", "e2fsprogs", 16, "-q -F"},
    {"ext4", "e2fsprogs", 16, "-q -F"},     {"xfs", "xfsprogs", 300, "-q -f"},
    {"btrfs", "btrfs-progs", 128, "-q -f"},
};

const LoopType* FindLoopType(const std::string& type)
{
    for (const LoopType& t : kLoopTypes)
        if (type == t.name) return &t;
    return nullptr;
}

// Whether the kernel names the type in /proc/filesystems: then its driver is loaded.
bool KernelHas(const std::string& type)
{
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.rfind('\t');
        if (line.substr(tab == std::string::npos ? 0 : tab + 1) == type) return true;
    }
    return false;
}

// Why an image of the type does not mount here, "" when it does: found by mounting one, once per
// type and program, as /proc/filesystems does not name a driver that is a module not loaded yet,
// and a mount loads it. The trial is made in a mount namespace of its own.
std::string TrialMountFails(const LoopType& t)
{
    static std::map<std::string, std::string> tried;
    const auto known = tried.find(t.name);
    if (known != tried.end()) return known->second;
    std::string why = TrialMount([&t](const std::string& folder) {
        fs::create_directory(folder + "/vol");
        const ScopedLoopImage image(t.name, folder + "/image", folder + "/vol");
    });
    return tried[t.name] = why;
}
} // namespace

std::string ScopedLoopImage::Unavailable(const std::string& type)
{
    const LoopType* t = FindLoopType(type);
    if (!t) return "no loop image of type " + type + " is known to the tests";
    if (std::string why = MountUnavailable(); !why.empty()) return why;
    const std::string probe = "command -v mkfs." + type + " >/dev/null";
    if (std::system(probe.c_str()) != 0)
        return "no mkfs." + type + " (" + t->package + ", scripts/deps.sh)";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices here";
    if (const std::string why = KernelHas(type) ? "" : TrialMountFails(*t); !why.empty())
        return "a loop image of " + type + " does not mount here: " + why;
    return "";
}

ScopedLoopImage::ScopedLoopImage(const std::string& type, const std::string& image,
                                 const std::string& target, const std::string& options)
    : image_(image), target_(target)
{
    const LoopType* t = FindLoopType(type);
    if (!t) throw std::runtime_error("no loop image of type " + type);
    {
        std::ofstream out(image, std::ios::binary);
        if (!out) throw std::runtime_error("cannot make " + image);
    }
    Check(truncate(image.c_str(), t->megabytes * 1024 * 1024), "truncate " + image);
    const std::string mkfs =
        "mkfs." + type + " " + t->force + " " + options + " '" + image + "' >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0)
        throw std::runtime_error("mkfs." + type + " failed on " + image);
    const std::string mount = "mount -t " + type + " -o loop '" + image + "' '" + target + "' 2>&1";
    // What mount says is the reason, such as a type this kernel has no driver for.
    FILE* out = popen(mount.c_str(), "r");
    if (!out) throw std::runtime_error("cannot run mount");
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out))
        said += buffer;
    if (pclose(out) != 0) {
        said = said.substr(0, said.find('\n'));
        throw std::runtime_error(said.empty() ? "cannot mount " + image : said);
    }
}

// The loop device goes with the last use of the mount (the loop option clears it then), and
// holds the image open until then.
ScopedLoopImage::~ScopedLoopImage()
{
    umount2(target_.c_str(), MNT_DETACH);
    unlink(image_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) : saved_(fs::current_path().string())
{
    Check(chdir(dir.c_str()), "chdir " + dir);
}

ScopedCwd::~ScopedCwd()
{
    // A destructor cannot usefully throw, and going on would run later tests in the wrong folder,
    // so the program ends here.
    if (chdir(saved_.c_str()) != 0) std::abort();
}

std::string InChild(const std::function<std::string()>& body)
{
    int pipeFds[2];
    Check(pipe(pipeFds), "pipe");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(pipeFds[0]);
        const std::string result = body();
        const ssize_t written = write(pipeFds[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string result = ReadAllAndClose(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child failed)";
    return result;
}

std::string Unprivileged(const std::function<std::string()>& body)
{
    if (!RunningAsRoot()) return body();
    return InChild([&] {
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0 || geteuid() == 0)
            return std::string("cannot drop privileges");
        return body();
    });
}

// Meant for comparing a file before and after an operation. For a link, the mode, owner and size
// are the link's own, but the content is that of its target.
std::string FileStateOf(const std::string& hostPath)
{
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) return "missing";
    std::ifstream in(hostPath, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("mode ") + mode + " owner " + std::to_string(st.st_uid) + ":" +
           std::to_string(st.st_gid) + " links " + std::to_string(st.st_nlink) + " size " +
           std::to_string(st.st_size) + " content " + content;
}

SecondName::SecondName(FixtureTree& drive, const std::string& rel, bool outside)
{
    if (outside) {
        base_ = std::make_unique<FixtureTree>(0);
        base_->File("drive/" + rel, "keep");
        other_ = base_->Host("other.txt");
        // Linked by the paths under base_, before the mount, because a hard link cannot be made
        // from one mount to another. The file on the drive then has a link count of 2, though no
        // folder of the drive holds the other name.
        Check(link(base_->Host("drive/" + rel).c_str(), other_.c_str()), "link " + other_);
        Check(chmod(other_.c_str(), 0444), "chmod " + other_);
        mount_ = std::make_unique<ScopedMount>("bind", drive.Root(), "", base_->Host("drive"));
        // Only after the mount: the drive's root is now another folder than the one the table was
        // made from.
        RemakeDriveTable();
    } else {
        drive.File(rel, "keep");
        drive.Dir("other");
        other_ = drive.Host("other/other.txt");
        Check(link(drive.Host(rel).c_str(), other_.c_str()), "link " + other_);
        drive.Chmod(rel, 0444);
    }
}

// Members go in reverse order, so mount_ is unmounted before base_ removes the folder that was
// mounted.
SecondName::~SecondName() = default;

namespace {
// Closes each folder once the next is open, so two descriptors do at any depth. Gives -1 when a
// level is missing.
int OpenChain(const std::string& root, int levels, const std::string& name)
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

// With 3 levels, name "d" and file "f" this makes root/d/d/d/f. A folder or file that is already
// there is an error, so the chain is always a new one.
void MakeDeepChain(const std::string& root, int levels, const std::string& name,
                   const std::string& file)
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels; ++i) {
        if (fd < 0) throw std::runtime_error("deep chain: " + std::string(std::strerror(errno)));
        Check(mkdirat(fd, name.c_str(), 0755), "mkdirat");
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    const int out = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("deep chain file: " + std::string(std::strerror(errno)));
    close(out);
    close(fd);
}

bool DeepChainFileExists(const std::string& root, int levels, const std::string& name,
                         const std::string& file)
{
    const int fd = OpenChain(root, levels, name);
    // A broken chain throws, so a result of false means that the folders are there and only the
    // file is gone.
    if (fd < 0) throw std::runtime_error("deep chain: " + std::string(std::strerror(errno)));
    struct stat st;
    const bool exists = fstatat(fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(fd);
    return exists;
}

void RemoveDeepChain(const std::string& root, const std::string& name)
{
    // Iteratively from the top would recurse thousands of levels; the chain is walked down
    // to its bottom first and taken apart from there.
    std::vector<int> fds{open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    while (fds.back() >= 0) {
        const int next = openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) break;
        fds.push_back(next);
    }
    // With 4 descriptors i runs 3, 2, 1: level 0 is left out, so the root keeps its other
    // contents. Each folder's child in the chain is gone before RemoveContents reaches it, which
    // keeps the recursion shallow.
    for (std::size_t i = fds.size(); i-- > 1;) {
        RemoveContents(fds[i]);
        close(fds[i]);
        unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    if (fds[0] >= 0) close(fds[0]);
}

std::string ReadAllAndClose(int fd)
{
    std::string all;
    char buffer[4096];
    ssize_t got;
    // Ends at the end of the data or at an error; what came before an error is still returned.
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return all;
}
