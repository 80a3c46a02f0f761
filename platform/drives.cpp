// Drives and program paths: the drive table, the one path parser and the mapping to host paths.
#include "drives.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStorageInfo>

namespace {
// Empty until first use, which tells a table not yet built from an installed one with no drives in
// it.
std::optional<std::vector<TDrive>> table;

// Matches whole path components: with top "/dev" it accepts "/dev" and "/dev/shm" but not
// "/devel".
bool Under(const AnsiString& path, const char* top)
{
    const std::size_t n = std::char_traits<char>::length(top);
    return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

// Resolves symbolic links; a path that cannot be resolved comes back as it was given.
AnsiString RealPath(const AnsiString& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    AnsiString result(real);
    std::free(real);
    return result;
}
} // namespace

// The reference, like a pointer from FindDrive, points into the table itself, so neither may be
// held across SetDrives or ResetDrives.
const std::vector<TDrive>& Drives()
{
    if (!table) table = MountedDrives();
    return *table;
}

void SetDrives(std::vector<TDrive> drives) { table = std::move(drives); }

void ResetDrives() { table.reset(); }

std::vector<TDrive> MountedDrives()
{
    std::vector<TDrive> drives;
    AnsiString rootLabel;
    std::vector<std::pair<AnsiString, AnsiString>> others;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const QByteArray encoded = QFile::encodeName(volume.rootPath());
        AnsiString root(encoded.constData(), static_cast<std::size_t>(encoded.size()));
        const AnsiString label = volume.name().toStdString();
        if (root == "/") {
            rootLabel = label;
            continue;
        }
        if (root.empty() || root[0] != '/' || Under(root, "/proc") || Under(root, "/sys") ||
            Under(root, "/dev") || Under(root, "/run"))
            continue;
        // Containers bind single files such as /etc/hosts; a drive is a directory.
        struct stat st;
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        others.emplace_back(std::move(root), label);
    }
    // Sorting by root brings volumes mounted on the same directory together, since unique drops
    // only neighbours; of these the one with the smallest label stays.
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 others.end());
    drives.push_back({'c', "/", rootLabel});
    char letter = 'd';
    for (auto& [root, label] : others) {
        // Letters d to z serve the first 23 roots in sorted order; further volumes get no drive.
        if (letter > 'z') break;
        drives.push_back({letter++, std::move(root), std::move(label)});
    }
    return drives;
}

char CurrentDrive()
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    const AnsiString here(cwd);
    char best = 0;
    std::size_t bestLength = 0;
    for (const TDrive& drive : Drives()) {
        // getcwd reports a path free of symbolic links, so the roots are resolved too before the
        // two are compared.
        AnsiString root = RealPath(drive.Root);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        const bool holds =
            root == "/" || (here.compare(0, root.size(), root) == 0 &&
                            (here.size() == root.size() || here[root.size()] == '/'));
        // The longest matching root wins: with "/" as c and "/mnt/data" as d, the directory
        // "/mnt/data/x" is on d. Equal roots keep the earlier drive.
        if (holds && (best == 0 || root.size() > bestLength)) {
            best = drive.Letter;
            bestLength = root.size();
        }
    }
    return best;
}

bool IsDrivePath(std::string_view path)
{
    // A path under two bytes yields 0, which fails the range test before path[1] is read.
    const char c = path.size() >= 2 ? UpCase(path[0]) : 0;
    return c >= 'A' && c <= 'Z' && path[1] == ':';
}

const TDrive* FindDrive(char letter)
{
    for (const TDrive& drive : Drives())
        if (UpCase(drive.Letter) == UpCase(letter)) return &drive;
    return nullptr;
}

// Returns 0 or an errno value. "c:\a\b" gives drive c with names a and b; "c:" and "c:\" both mean
// the root and give no names. After a failure parsed may be partly filled: "c:\a\\b" stops at the
// empty name with a already stored.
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
        // A mask in last place skips the name checks, so it may even be empty, as in "c:\a\".
        if (!(last && lastIsMask)) {
            // A ".." passed on to the host path would climb out of the drive's root directory.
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
    // An embedded zero byte would end the path early in C calls, so such a path gives an empty
    // result here, as ParseProgramPath refuses it for drive paths.
    if (!IsDrivePath(programPath))
        return programPath.find('\0') == AnsiString::npos ? programPath : AnsiString();
    TProgramPath parsed;
    if (ParseProgramPath(programPath, parsed) != 0) return AnsiString();
    AnsiString host = parsed.Drive->Root;
    // Trailing slashes go, but a lone "/" stays, so the loop below puts exactly one slash before
    // each name: "c:\a" becomes "/a" for root "/" and "/mnt/a" for root "/mnt/".
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    for (const std::string_view name : parsed.Names) {
        if (host.back() != '/') host.push_back('/');
        for (const char c : name)
            host.push_back(HostChar(c));
    }
    return host;
}

// Overwrites name in place, so a caller converting many names can reuse one string's storage.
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
