// Program paths on a fixture drive: the host path of a program path maps back to the same bytes,
// only a path that names real components maps at all, and whatever the file routines reach lies
// inside the drive root, on the root's own file system, through no symbolic link.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "check.h"
#include "display.h"
#include "drive.h"
#include "drives.h"
#include "files.h"

namespace {

FuzzDrive* drive;
std::uint64_t rootMount = 0;

void Make(const std::string& rel, const char* target = nullptr)
{
    const std::string path = drive->root + "/" + rel;
    if (target) {
        CHECK(symlink(target, path.c_str()) == 0);
    } else if (rel.back() == '/') {
        CHECK(::mkdir(path.c_str(), 0755) == 0);
    } else {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        CHECK(fd >= 0);
        ::close(fd);
    }
}

std::vector<std::string_view> Split(std::string_view text, char by)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(by, at);
        parts.push_back(text.substr(at, end == text.npos ? text.npos : end - at));
        if (end == text.npos) return parts;
        at = end + 1;
    }
}

// Whether a program path on drive t names the root or real components only.
bool Names(std::string_view path)
{
    if (path.find('\0') != path.npos) return false;
    std::string_view rest = path.substr(2);
    if (rest.empty() || rest == "\\") return true;
    if (rest[0] != '\\') return false;
    for (std::string_view name : Split(rest.substr(1), '\\'))
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
    return true;
}

std::uint64_t MountOf(const std::string& path)
{
    struct statx stx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) != 0) return 0;
    return (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
}

// Each directory from the root down to host (a directory), none a link, all on the root's
// own mount (a bind mount of the same file system counts as another).
bool WithinDrive(const std::string& host)
{
    if (host.compare(0, drive->root.size(), drive->root) != 0) return false;
    const std::string_view rest = std::string_view(host).substr(drive->root.size());
    if (!rest.empty() && rest[0] != '/') return false;
    std::string at = drive->root;
    for (std::string_view name : Split(rest.empty() ? rest : rest.substr(1), '/')) {
        if (name.empty()) break;
        at += '/';
        at += name;
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != drive->device ||
            MountOf(at) != rootMount)
            return false;
    }
    return true;
}

std::string Parent(const std::string& host)
{
    return host == drive->root ? host : host.substr(0, host.rfind('/'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    drive = &FuzzDrive::Make("paths");
    for (const char* rel : {"d/", "d/e/", "d/f.txt", "d/e/g.txt", "a\\b", "a\\b.d/", "a\\b.d/in",
                            ".hidden", "sp ace.txt", "m/", "b/"})
        Make(rel);
    Make("l", "/");
    Make("up", "..");
    Make("ld", "d");
    Make("lf", "d/f.txt");
    Make("lo", "../outside");
    Make("d/back", "..");
    const std::string outside = drive->outside + "/secret.txt";
    CHECK(::close(::open(outside.c_str(), O_CREAT | O_WRONLY, 0644)) == 0);
    rootMount = MountOf(drive->root);
    // Another file system inside the drive, and the drive's own bound elsewhere in it, where
    // the privileges allow them.
    const std::string bound = drive->root + "/b";
    if (drive->ownVolume)
        CHECK(mount((drive->root + "/d").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0);
    const std::string volume = drive->root + "/m";
    if (drive->ownVolume && mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") == 0) {
        const std::string in = volume + "/x.txt";
        CHECK(::close(::open(in.c_str(), O_CREAT | O_WRONLY, 0644)) == 0);
        CHECK(::mkdir((volume + "/sub").c_str(), 0755) == 0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path(reinterpret_cast<const char*>(data), size);
    if (!IsDrivePath(path)) return 0;
    const bool ours = path[0] == 't' || path[0] == 'T';
    const std::string host = HostPath(path);

    // The mapping: one to one, and only for a path that names real components of a known drive.
    CHECK(host.empty() == !(ours && Names(path)));
    if (host.empty()) return 0;
    CHECK(host == drive->root || host.compare(0, drive->root.size() + 1, drive->root + "/") == 0);
    std::string back = std::string(1, 't') + ":";
    if (host != drive->root) {
        for (std::string_view name :
             Split(std::string_view(host).substr(drive->root.size() + 1), '/'))
            back += "\\" + ProgramName(name);
    }
    std::string lower = path;
    lower[0] = 't';
    if (lower == "t:\\") lower = "t:";
    CHECK(back == lower);

    // What the routines reach, never outside the drive.
    const int attr = FileGetAttr(path);
    if (attr != -1) {
        CHECK(WithinDrive(Parent(host)));
        struct stat st;
        CHECK(lstat(host.c_str(), &st) == 0);
        CHECK(((attr & faDirectory) != 0) == S_ISDIR(st.st_mode));
    }
    CHECK(FileExists(path) == (attr != -1 && !(attr & faDirectory)));

    TSearchRec rec;
    if (FindFirst(path, faAnyFile, rec) == 0) {
        CHECK(host != drive->root);
        CHECK(WithinDrive(Parent(host)));
        const std::string dir = Parent(host);
        do {
            if (rec.Name == "." || rec.Name == "..") continue;
            struct stat st;
            std::string name = rec.Name;
            for (char& c : name)
                c = HostChar(c);
            CHECK(lstat((dir + "/" + name).c_str(), &st) == 0);
        } while (FindNext(rec) == 0);
        FindClose(rec);
    }
    return 0;
}
