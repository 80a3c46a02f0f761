// The model of the walk: the walk's rule, step by step, over a tree read once.
#include "model.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <utility>

#include "report.h"

namespace bench {

namespace {

bool NameLess(const std::string& a, const std::string& b)
{
    const auto up = [](unsigned char c) {
        return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    };
    for (const bool fold : {true, false}) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]),
                          y = static_cast<unsigned char>(b[i]);
            if (fold) x = up(x), y = up(y);
            if (x != y) return x < y;
        }
        if (a.size() != b.size()) return a.size() < b.size();
    }
    return false;
}

int LoadDir(Tree& tree, const std::string& path, bool root)
{
    const int index = static_cast<int>(tree.dirs.size());
    tree.dirs.emplace_back();
    std::vector<std::pair<std::string, bool>> found;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) Die("opendir " + path);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat((path + "/" + name).c_str(), &st) != 0) Die("lstat");
            isDir = S_ISDIR(st.st_mode);
        }
        found.emplace_back(name, isDir);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
    std::vector<Tree::Entry> entries;
    if (!root) entries = {{".", -1}, {"..", -1}};
    for (auto& [name, isDir] : found) {
        ++tree.names;
        if (!isDir && name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            ++tree.matches;
        entries.push_back({name, isDir ? LoadDir(tree, path + "/" + name, false) : -1});
    }
    tree.dirs[static_cast<std::size_t>(index)] = std::move(entries);
    return index;
}

} // namespace

Tree LoadTree(const std::string& dir)
{
    Tree tree;
    LoadDir(tree, dir, true);
    return tree;
}

// The walk's rule, step by step: a descent makes the new listing's first entry the current one
// (it is passed over with the entry that led there); after each return the parent is listed
// again from its first entry; a directory is entered once.
WalkCount Simulate(const Tree& tree, bool resumed)
{
    WalkCount count;
    std::vector<bool> entered(tree.dirs.size(), false);
    std::vector<int> stack{0};
    std::vector<std::size_t> above; // where each listing on the stack was left
    std::size_t at = 0;
    count.listings = 1;
    bool more = !tree.dirs[0].empty();
    while (more) {
        ++count.passes;
        const auto* listing = &tree.dirs[static_cast<std::size_t>(stack.back())];
        const int child = (*listing)[at].child;
        if (child >= 0 && !entered[static_cast<std::size_t>(child)]) {
            entered[static_cast<std::size_t>(child)] = true;
            ++count.entered;
            ++count.listings;
            stack.push_back(child);
            above.push_back(at);
            listing = &tree.dirs[static_cast<std::size_t>(child)];
            at = 0;
        }
        more = ++at < listing->size();
        while (!more && stack.size() > 1) {
            stack.pop_back();
            at = resumed ? above.back() + 1 : 0;
            above.pop_back();
            if (!resumed) ++count.listings;
            more = at < tree.dirs[static_cast<std::size_t>(stack.back())].size();
            if (!resumed) break;
        }
    }
    return count;
}

bool ResumesOn(const std::string& dir)
{
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0) return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    // ext2, ext3 and ext4; xfs; btrfs; tmpfs
    return type == 0xEF53 || type == 0x58465342 || type == 0x9123683E || type == 0x01021994;
}

} // namespace bench
