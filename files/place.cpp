// Program paths resolved beneath their drive's root.
#include "place.h"

#include <span>

namespace platform_detail {
namespace {
// The NUL-terminated host form of a name that ParseProgramPath accepted.
void ToHostName(std::string_view name, char (&host)[NAME_MAX + 1])
{
    for (std::size_t i = 0; i < name.size(); ++i)
        host[i] = HostChar(name[i]);
    host[name.size()] = '\0';
}

// Opens the directories below the drive root that dirs names: as many names at a time as one
// path may hold, each further step from the directory the last one opened, so that depth is
// no limit.
int OpenDirs(Place& place, std::span<const std::string_view> dirs, int finalMode)
{
    char path[PATH_MAX];
    for (std::size_t at = 0; at < dirs.size();) {
        std::size_t length = 0, end = at;
        for (; end < dirs.size() && length + dirs[end].size() + 2 <= sizeof path; ++end) {
            if (length) path[length++] = '/';
            for (const char c : dirs[end])
                path[length++] = HostChar(c);
        }
        path[length] = '\0';
        const int mode = end == dirs.size() ? finalMode : O_PATH;
        Fd next;
        if (const int e = OpenBeneath(place.From(), path, mode, true, next)) return e;
        place.dir.Reset(next.Release());
        at = end;
    }
    return 0;
}
} // namespace

int Resolve(const AnsiString& path, bool readable, Place& place)
{
    if (path.find('\0') != AnsiString::npos) return EINVAL;
    const int dirFlags = O_DIRECTORY | O_CLOEXEC;
    if (!IsDrivePath(path)) {
        if (path.empty()) return ENOENT;
        place.hasLast = true;
        if (!readable) {
            place.last = path;
            place.hostLast = path.c_str();
            return 0;
        }
        const std::size_t slash = path.rfind('/');
        const AnsiString dir = slash == AnsiString::npos ? "."
                               : slash == 0              ? "/"
                                                         : path.substr(0, slash);
        place.last = std::string_view(path).substr(slash == AnsiString::npos ? 0 : slash + 1);
        place.dir.Reset(::open(dir.c_str(), O_RDONLY | dirFlags));
        if (place.dir.Get() < 0) return errno;
        place.dirfd = place.dir.Get();
        return 0;
    }

    TProgramPath parsed;
    if (const int e = ParseProgramPath(path, parsed, readable)) return e;
    place.drive = true;
    const std::span<const std::string_view> names = parsed.Names;
    const bool hasDirs = names.size() > 1;
    place.hasLast = !names.empty();
    if (place.hasLast) place.last = names.back();
    place.atRoot = !hasDirs;

    const int rootMode = readable && !hasDirs ? O_RDONLY : O_PATH;
    // A root that the caller holds open is where every resolution starts.
    if (place.root < 0) {
        if (const int e = OpenDriveRoot(*parsed.Drive, rootMode, place.dir)) return e;
    } else if (!hasDirs) {
        place.dir.Reset(::openat(place.root, ".", rootMode | dirFlags));
        if (place.dir.Get() < 0) return errno;
    }

    if (hasDirs) {
        const int mode = readable ? O_RDONLY : O_PATH;
        if (const int e = OpenDirs(place, names.first(names.size() - 1), mode)) return e;
    }
    place.dirfd = place.dir.Get();
    if (!readable && place.hasLast) {
        ToHostName(place.last, place.buffer);
        place.hostLast = place.buffer;
    }
    return 0;
}

} // namespace platform_detail
