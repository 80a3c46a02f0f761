// One directory's listing as the platform makes it: read with getdents64, sorted in its order.
#include "listing.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace bench {

namespace {

// The program's form of a host name's byte: "/" for "\\".
unsigned char ProgramByte(char c) { return c == '\\' ? '/' : static_cast<unsigned char>(c); }

// Upper-cased bytes first, then the bytes: the platform's listing order.
bool ListingLess(std::string_view a, std::string_view b)
{
    const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const std::size_t n = std::min(a.size(), b.size());
    int tie = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = ProgramByte(a[i]), y = ProgramByte(b[i]);
        if (x == y) continue;
        if (up(x) != up(y)) return up(x) < up(y);
        // A difference in case alone is kept and used when nothing else tells the names apart:
        // "ab" against "Ac" sets tie to 1 at the first byte, yet B before C puts "ab" first.
        if (tie == 0) tie = x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return tie < 0;
}

} // namespace

bool IsTmp(std::string_view name)
{
    // Keeps e from pointing before the name's start; ".tmp" itself is long enough and matches.
    if (name.size() < 4) return false;
    const char* e = name.data() + name.size() - 4;
    const auto up = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return e[0] == '.' && up(e[1]) == 'T' && up(e[2]) == 'M' && up(e[3]) == 'P';
}

void FloorListing::Add(const char* name, std::size_t length, bool isDir)
{
    // The first byte lands in the top bits, so comparing keys as integers compares bytes in order.
    // A short name is filled with zeros, "ab" giving 0x4142000000000000, and sorts before longer
    // names that begin with it.
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char c = i < length ? ProgramByte(name[i]) : 0;
        key = key << 8 | (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    // The offset is the size before the append. Offsets stay good when the string moves as it
    // grows; pointers would not.
    entries.push_back(
        {key, static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(length), isDir});
    names.append(name, length);
}

bool FloorListing::Read(int fd, bool dots, char* buffer, std::size_t size)
{
    Clear();
    if (dots) {
        Add(".", 1, true);
        Add("..", 2, true);
    }
    // The sort starts here, so the dots stay in front even of a name like "!a", whose first byte
    // is lower.
    const std::size_t first = entries.size();
    bool good = true;
    while (true) {
        const ssize_t got = getdents64(fd, buffer, size);
        if (got <= 0) {
            good = got == 0;
            break;
        }
        for (ssize_t off = 0; off < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            const std::size_t length = std::strlen(name);
            if ((length == 1 && name[0] == '.') ||
                (length == 2 && name[0] == '.' && name[1] == '.'))
                continue;
            bool isDir = d->d_type == DT_DIR;
            // Some file systems leave the type out. A link is then not followed, and a name that
            // cannot be examined counts as a file.
            if (d->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            Add(name, length, isDir);
        }
    }
    const std::string& all = names;
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              [&all](const Entry& a, const Entry& b) {
                  // Equal keys mean the first eight bytes agree but for case, as in "photo-001"
                  // and "photo-002"; the whole names then decide.
                  if (a.key != b.key) return a.key < b.key;
                  return ListingLess({all.data() + a.offset, a.length},
                                     {all.data() + b.offset, b.length});
              });
    return good;
}

} // namespace bench
