// The mount table, parsed once for all its readers, and watched for the file systems that may
// stop answering.
#include "mounts.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <unistd.h>

namespace {
// "\040" in the mount table stands for a blank, and so on.
AnsiString Unescaped(std::string_view field)
{
    AnsiString plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound on the first digit keeps the value within one byte: "\377" is 255. "\134"
        // gives 1*64 + 3*8 + 4 = 92, a backslash. A backslash without three characters after it is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            plain.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                              (field[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(field[i]);
        }
    }
    return plain;
}

// The mount points of the mount table with whether each may stop answering, read again
// whenever the kernel says the table changed: a path on a mount made a moment ago is known to
// be on it. Without a table every path is taken to be on one that may not answer.
class WatchedTable {
public:
    AnsiString BlockingMountOf(std::string_view path)
    {
        std::lock_guard lock(mutex_);
        Refresh();
        return Lookup(path);
    }
    // Refresh runs before the search in roots_, since it empties that map when the table has
    // changed. A remembered "" counts as found too, so local roots are also looked up just once
    // per table.
    AnsiString BlockingMountOfRoot(const AnsiString& root)
    {
        std::lock_guard lock(mutex_);
        Refresh();
        const auto known = roots_.find(root);
        if (known != roots_.end()) return known->second;
        return roots_[root] = Lookup(root);
    }
    void Watch()
    {
        std::lock_guard lock(mutex_);
        Refresh();
    }

private:
    struct Mount {
        AnsiString point;
        bool mayBlock;
    };

    // Expects mutex_ held and Refresh already called. The longest mount point above the path
    // decides: with "/" on ext4 and "/mnt" on nfs, "/mnt/a" gives "/mnt" and "/home" gives "". On
    // equal length the later line wins, as a mount made over another hides it.
    AnsiString Lookup(std::string_view path) const
    {
        if (!read_) return "/";
        const Mount* best = nullptr;
        for (const Mount& mount : mounts_)
            if ((!best || mount.point.size() >= best->point.size()) && PathUnder(path, mount.point))
                best = &mount;
        return best && best->mayBlock ? best->point : AnsiString();
    }

    void Refresh()
    {
        if (fd_ < 0) {
            fd_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
            // read_ is still false here, so Lookup answers "/" and the next call tries to open the
            // table again.
            if (fd_ < 0) return;
        } else if (read_) {
            // A poll reports each change once; a table that could not be read is read again.
            pollfd changed{fd_, POLLPRI, 0};
            if (::poll(&changed, 1, 0) <= 0 || !(changed.revents & (POLLPRI | POLLERR))) return;
        }
        // Remembered answers go even if the read below fails, because they came from the old
        // table. The poll comes before the read, so a change made during the read is reported by
        // the next poll.
        roots_.clear();
        AnsiString text;
        read_ = ReadWhole(fd_, text);
        mounts_.clear();
        if (!read_) return;
        for (TMount& mount : ParseMountTable(text))
            mounts_.push_back({std::move(mount.Root), MayBlockType(mount.Type)});
    }

    // Guards all the fields below; the public methods take it, the private ones rely on it.
    std::mutex mutex_;
    // Kept open between calls, because the kernel tracks reported changes for each open
    // descriptor.
    int fd_ = -1;
    bool read_ = false;
    std::vector<Mount> mounts_;
    std::map<AnsiString, AnsiString, std::less<>> roots_;
};

WatchedTable& Watched()
{
    static WatchedTable table;
    return table;
}

} // namespace

std::vector<TMount> ParseMountTable(std::string_view text)
{
    std::vector<TMount> mounts;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // The last line may lack its newline; the min below then keeps remove_prefix within the
        // text.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // device, mount point, type, options, ...
        std::string_view fields[4];
        std::size_t count = 0;
        while (count < 4) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const std::size_t stop = line.find_first_of(" \t");
            fields[count++] = line.substr(0, stop);
            line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
        }
        // Tested before the escapes are undone, so a device written as "\043x" is not taken for a
        // remark.
        if (count < 4 || fields[0].starts_with('#')) continue;
        // Fields are unescaped only after the split, or a blank inside a mount point would cut it
        // in two. The table's order is device, point, type; TMount starts with the type.
        mounts.push_back({Unescaped(fields[2]), Unescaped(fields[0]), Unescaped(fields[1]),
                          Unescaped(fields[3]), ""});
    }
    return mounts;
}

std::vector<TMount> ReadMountTable()
{
    const int fd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    AnsiString text;
    const bool read = ReadWhole(fd, text);
    ::close(fd);
    return read ? ParseMountTable(text) : std::vector<TMount>();
}

bool ReadWhole(int fd, std::string& text)
{
    text.clear();
    // The watched descriptor is read many times over and stands at its end after each pass. A
    // descriptor that cannot seek fails here.
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    char buffer[16384];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

AnsiString Absolute(const AnsiString& path)
{
    AnsiString whole = path;
    if (path.empty() || path[0] != '/') {
        // The kernel knows the current directory's path without asking its file system.
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return AnsiString();
        whole = AnsiString(cwd) + "/" + path;
    }
    AnsiString folded;
    std::string_view rest = whole;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // ".." drops the last name, and at the root it leaves the path empty: "/srv/a/../b"
            // goes through "/srv/a" and "/srv" to "/srv/b", while "/../b" becomes "/b".
            folded.resize(folded.rfind('/') == std::string::npos ? 0 : folded.rfind('/'));
            continue;
        }
        folded.push_back('/');
        folded.append(name);
    }
    return folded.empty() ? AnsiString("/") : folded;
}

bool PathUnder(std::string_view path, std::string_view top)
{
    if (top == "/") return path.starts_with('/');
    // The character after the match must be a slash, so "/database" is not under "/data". Top must
    // therefore have no slash at its end, "/" aside.
    return path.substr(0, top.size()) == top &&
           (path.size() == top.size() || path[top.size()] == '/');
}

bool MayBlockType(std::string_view type)
{
    static const std::set<std::string_view> types = {
        "nfs",      "nfs4",     "cifs",      "smb3", "smbfs",  "9p",     "fuse",  "fuseblk",
        "davfs",    "ceph",     "glusterfs", "afs",  "ncpfs",  "lustre", "gfs2",  "ocfs2",
        "virtiofs", "orangefs", "pvfs2",     "coda", "beegfs", "gpfs",   "sshfs", "vboxsf",
    };
    // The prefix takes in every FUSE subtype, such as "fuse.sshfs"; other names must match the set
    // exactly, in lower case.
    return type.starts_with("fuse.") || types.count(type) != 0;
}

void WatchMounts() { Watched().Watch(); }

AnsiString BlockingMountOf(const AnsiString& hostPath)
{
    const AnsiString absolute = Absolute(hostPath);
    return absolute.empty() ? AnsiString() : Watched().BlockingMountOf(absolute);
}

AnsiString BlockingMountOfRoot(const AnsiString& root)
{
    // Unlike BlockingMountOf, this passes the root on unfolded, so it must already be absolute and
    // without "." or "..".
    return Watched().BlockingMountOfRoot(root);
}
