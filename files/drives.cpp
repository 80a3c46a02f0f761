// Drives and program paths: the drive table, the one path parser and the mapping to host paths.
#include "drives.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/statvfs.h>

namespace {
std::optional<std::vector<TDrive>> table;
thread_local std::shared_ptr<const std::vector<TDrive>> threadTable;
// The drive of a folder given to the program; drive 0 while the table stands.
char folderDrive = 0;

void Pin(TDrive& drive)
{
    // A root on a file system that may stop answering is not asked here, on the window's
    // thread: it is identified where it is opened, in a guarded call.
    if (BlockingMountOf(drive.Root).empty())
        platform_detail::PinDriveRoot(drive);
    else
        drive.Pin.Error = platform_detail::kPinWhenOpened;
}

std::vector<TDrive> Pinned(std::vector<TDrive> drives)
{
    for (TDrive& drive : drives)
        Pin(drive);
    return drives;
}
} // namespace

AnsiString RealPath(const AnsiString& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    AnsiString result(real);
    std::free(real);
    return result;
}

AnsiString RealPathUnasked(const AnsiString& path)
{
    return BlockingMountOf(path).empty() ? RealPath(path) : path;
}

const std::vector<TDrive>& Drives()
{
    if (threadTable) return *threadTable;
    if (!table) {
        WatchMounts();
        TDrive leftOut{0, "", ""};
        table = Pinned(MountedDrives(&leftOut));
        if (leftOut.Letter) {
            const TDrive& current = table->back();
            std::fprintf(stderr,
                         "%s: no drive letter is left: %c: %s is not shown, for %s, which holds "
                         "the current folder\n",
                         program_invocation_short_name, leftOut.Letter, leftOut.Root.c_str(),
                         current.Root.c_str());
        }
    }
    return *table;
}

void SetThreadDrives(std::shared_ptr<const std::vector<TDrive>> drives)
{
    threadTable = std::move(drives);
}

void SetDrives(std::vector<TDrive> drives)
{
    WatchMounts();
    table = Pinned(std::move(drives));
    folderDrive = 0;
}

void ResetDrives()
{
    table.reset();
    folderDrive = 0;
}

namespace {
bool OptionSet(const AnsiString& options, std::string_view option)
{
    std::size_t at = 0;
    while (at <= options.size()) {
        std::size_t end = options.find(',', at);
        if (end == AnsiString::npos) end = options.size();
        if (std::string_view(options).substr(at, end - at) == option) return true;
        at = end + 1;
    }
    return false;
}

// Kernel interfaces, automounter triggers, read-only images and container layers: what
// desktops keep out of their lists of places.
bool PlumbingType(const AnsiString& type)
{
    static const std::set<AnsiString, std::less<>> types = {
        "autofs",
        "binfmt_misc",
        "bpf",
        "cgroup",
        "cgroup2",
        "configfs",
        "debugfs",
        "devpts",
        "devtmpfs",
        "efivarfs",
        "erofs",
        "fusectl",
        "hugetlbfs",
        "mqueue",
        "nfsd",
        "nsfs",
        "overlay",
        "aufs",
        "proc",
        "pstore",
        "ramfs",
        "rootfs",
        "rpc_pipefs",
        "securityfs",
        "selinuxfs",
        "shiftfs",
        "squashfs",
        "sysfs",
        "tracefs",
        "fuse.lxcfs",
        "fuse.portal",
        "fuse.gvfsd-fuse",
        "fuse.snapfuse",
        "fuse.squashfuse",
        "fuse.fuse-overlayfs",
    };
    return types.count(type) != 0;
}

// The depth of a path below "/": "/run/media/me/STICK" is 4.
std::size_t Depth(const AnsiString& path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) -
           (path.size() > 1 && path.back() == '/');
}

bool Shown(const TMount& mount)
{
    const AnsiString& root = mount.Root;
    if (root.empty() || root[0] != '/') return false;
    if (PlumbingType(mount.Type)) return false;
    if (PathUnder(root, "/run")) return PathUnder(root, "/run/media") && Depth(root) >= 4;
    for (const char* top :
         {"/proc", "/sys", "/dev", "/boot", "/snap", "/var/lib/docker", "/var/lib/containers"})
        if (PathUnder(root, top)) return false;
    // Removable media and what the user mounts by hand may be images.
    const bool userPlace = PathUnder(root, "/media") || PathUnder(root, "/mnt");
    if (!userPlace && mount.Device.rfind("/dev/loop", 0) == 0 && OptionSet(mount.Options, "ro"))
        return false;
    return true;
}

// The label that a name in /dev/disk/by-label stands for: "\x20" a blank, and so on.
AnsiString LabelOfLinkName(const AnsiString& name)
{
    AnsiString plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            plain.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            plain.push_back(name[i]);
        }
    }
    return plain;
}

std::map<AnsiString, AnsiString> LabelsOfDevices()
{
    std::map<AnsiString, AnsiString> labels;
    const char* const folder = "/dev/disk/by-label";
    DIR* dir = opendir(folder);
    if (!dir) return labels;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const AnsiString link = AnsiString(folder) + "/" + entry->d_name;
        labels[RealPath(link)] = LabelOfLinkName(entry->d_name);
    }
    closedir(dir);
    return labels;
}
} // namespace

std::vector<TDrive> DrivesOfMounts(const std::vector<TMount>& mounts, std::string_view here,
                                   TDrive* leftOut)
{
    AnsiString rootLabel;
    // A later mount on the same point lies on top of the earlier one.
    std::map<AnsiString, AnsiString> others;
    for (const TMount& mount : mounts) {
        if (mount.Root == "/") {
            rootLabel = mount.Label;
            continue;
        }
        if (Shown(mount))
            others[mount.Root] = mount.Label;
        else
            others.erase(mount.Root);
    }
    // The volume that holds the current folder: the deepest shown mount point above it.
    auto current = others.end();
    for (auto at = others.begin(); at != others.end(); ++at)
        if (!here.empty() && PathUnder(here, at->first) &&
            (current == others.end() || at->first.size() > current->first.size()))
            current = at;
    std::vector<TDrive> drives{{'c', "/", rootLabel}};
    char letter = 'd';
    for (auto at = others.begin(); at != others.end() && letter <= 'z'; ++at) {
        drives.push_back({letter++, at->first, at->second});
        if (at == current) current = others.end();
    }
    if (current != others.end()) {
        // The volume the user is in comes before one the system happens to show.
        if (leftOut) *leftOut = drives.back();
        drives.back() = {'z', current->first, current->second};
    }
    return drives;
}

std::vector<TMount> ReadMounts()
{
    std::vector<TMount> mounts = ReadMountTable();
    const std::map<AnsiString, AnsiString> labels = LabelsOfDevices();
    for (TMount& mount : mounts) {
        if (mount.Device.rfind("/dev/", 0) != 0) continue;
        const auto label = labels.find(RealPath(mount.Device));
        if (label != labels.end()) mount.Label = label->second;
    }
    return mounts;
}

std::vector<TDrive> MountedDrives(TDrive* leftOut)
{
    std::vector<TMount> mounts = ReadMounts();
    // Containers bind single files such as /etc/hosts; a drive is a directory that answers.
    // Only what would be shown is looked at: touching an automount point mounts it. What may
    // never answer is listed unasked, and the drive list asks it in the background.
    std::erase_if(mounts, [](const TMount& mount) {
        if (mount.Root == "/" || !Shown(mount) || MayBlockType(mount.Type)) return false;
        struct stat st;
        struct statvfs vfs;
        return stat(mount.Root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
               statvfs(mount.Root.c_str(), &vfs) != 0;
    });
    char cwd[PATH_MAX];
    return DrivesOfMounts(mounts, getcwd(cwd, sizeof cwd) ? cwd : "", leftOut);
}

char AddFolderDrive(const AnsiString& root, TDrive* leftOut)
{
    char last = 'b';
    for (const TDrive& drive : Drives())
        last = std::max(last, drive.Letter);
    char letter = static_cast<char>(last + 1);
    if (last >= 'z') {
        // The folder the user named comes before a volume the system happens to show.
        const auto gives = std::find_if(table->begin(), table->end(), [last](const TDrive& drive) {
            return drive.Letter == last;
        });
        if (leftOut) *leftOut = *gives;
        table->erase(gives);
        letter = last;
    }
    TDrive folder{letter, root, ""};
    Pin(folder);
    table->push_back(std::move(folder));
    folderDrive = letter;
    return letter;
}

char CurrentDrive()
{
    if (folderDrive) return folderDrive;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    const AnsiString here(cwd);
    char best = 0;
    std::size_t bestLength = 0;
    for (const TDrive& drive : Drives()) {
        AnsiString root = RealPathUnasked(drive.Root);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        const bool holds = PathUnder(here, root);
        if (holds && (best == 0 || root.size() > bestLength)) {
            best = drive.Letter;
            bestLength = root.size();
        }
    }
    return best;
}

bool IsDrivePath(std::string_view path)
{
    const char c = path.size() >= 2 ? UpCase(path[0]) : '\0';
    return c >= 'A' && c <= 'Z' && path[1] == ':';
}

const TDrive* FindDrive(char letter)
{
    for (const TDrive& drive : Drives())
        if (UpCase(drive.Letter) == UpCase(letter)) return &drive;
    return nullptr;
}

int ParseProgramPath(std::string_view path, TProgramPath& parsed, bool lastIsMask)
{
    parsed.Drive = nullptr;
    parsed.Names.clear();
    if (path.find('\0') != std::string_view::npos) return EINVAL;
    if (!IsDrivePath(path)) return ENOENT;
    parsed.Drive = FindDrive(path[0]);
    if (!parsed.Drive) return ENOENT;
    std::string_view rest = path.substr(2);
    if (rest.empty() || rest == "\\") return 0;
    if (rest[0] != '\\') return ENOENT;
    rest.remove_prefix(1);
    while (true) {
        const std::size_t end = rest.find('\\');
        const std::string_view name = rest.substr(0, end);
        const bool last = end == std::string_view::npos;
        if (!(last && lastIsMask)) {
            if (name.empty() || name == "." || name == "..") return ENOENT;
            if (name.size() > NAME_MAX) return ENAMETOOLONG;
        }
        parsed.Names.push_back(name);
        if (last) return 0;
        rest.remove_prefix(end + 1);
    }
}

AnsiString HostPath(const AnsiString& programPath)
{
    if (!IsDrivePath(programPath))
        return programPath.find('\0') == AnsiString::npos ? programPath : AnsiString();
    TProgramPath parsed;
    if (ParseProgramPath(programPath, parsed) != 0) return AnsiString();
    AnsiString host = parsed.Drive->Root;
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    for (const std::string_view name : parsed.Names) {
        if (host.back() != '/') host.push_back('/');
        for (const char c : name)
            host.push_back(HostChar(c));
    }
    return host;
}

void ProgramName(std::string_view hostName, AnsiString& name)
{
    name.assign(hostName);
    for (char& c : name)
        c = ProgramChar(c);
}

AnsiString ProgramName(std::string_view hostName)
{
    AnsiString name;
    ProgramName(hostName, name);
    return name;
}

void platform_detail::PinDriveRoot(TDrive& drive) { drive.Pin = PinRoot(drive.Root); }

int platform_detail::OpenDriveRoot(const TDrive& drive, int flags, Fd& root)
{
    if (drive.Pin.Error == kPinWhenOpened) {
        // Identified now, in the guarded call that opens it: nothing older to compare with.
        return OpenPinnedRoot(PinRoot(drive.Root), flags, root);
    }
    return OpenPinnedRoot(drive.Pin, flags, root);
}

AnsiString DriveChangedText(char letter)
{
    using namespace platform_detail;
    const TDrive* drive = FindDrive(letter);
    // A root that may stop answering is not asked on the window's thread.
    if (!drive || drive->Pin.Error == kPinWhenOpened) return "";
    Fd root;
    if (OpenDriveRoot(*drive, O_PATH, root) != errDriveChanged) return "";
    const AnsiString& path = drive->Pin.Path;
    AnsiString what = "another folder is there now";
    // The first directory on the way that is no longer one.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const AnsiString prefix = path.substr(0, end);
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0) break;
        const bool last = end == AnsiString::npos;
        const AnsiString it = last ? "it" : prefix;
        if (S_ISLNK(st.st_mode)) {
            what = it + " is now a symbolic link";
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            what = it + " is no folder now";
            break;
        }
        if (!last) continue;
        TRootId now;
        if (OpenWithoutLinks(path, O_PATH, root) == 0 && RootIdOf(root.Get(), now) == 0) {
            if (now.Device != drive->Pin.Device)
                what = "another volume is there now";
            else if (now.Inode == drive->Pin.Inode)
                what = "its volume was mounted again";
        }
        break;
    }
    return "Drive " + AnsiString(1, UpCase(letter)) + ": is no longer " + path + ": " + what;
}
