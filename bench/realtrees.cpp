// Trees of the shapes found on real machines: a node_modules, a photo archive, a documentation
// folder, a cache, source clones, one very wide directory and very deep chains.
#include "realtrees.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "report.h"
#include "trees.h"

namespace bench {

// The directory must exist already, and O_DIRECTORY refuses anything that is not one. Die does not
// return, so a constructed MadeDir holds a valid descriptor, and the other methods use it
// unchecked.
MadeDir::MadeDir(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_ < 0) Die("open " + path);
}

MadeDir::MadeDir(const MadeDir& parent, const std::string& name)
{
    // A name that exists already ends the program instead of being reused, so callers must keep
    // names distinct within a directory and start from a root without them.
    if (::mkdirat(parent.fd_, name.c_str(), 0755) != 0) Die("mkdir " + name);
    fd_ = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) Die("open " + name);
}

MadeDir::~MadeDir()
{
    if (fd_ >= 0) ::close(fd_);
}

void MadeDir::File(const std::string& name) const
{
    // O_EXCL turns a repeated name into an error; without it the tree would quietly come out one
    // file short. Nothing is written, so the files are empty.
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Die("create " + name);
    ::close(fd);
}

// The swap leaves the old descriptor in sub, whose destructor closes it on return. At most two
// descriptors are open here however deep the chain goes, but the parent can't be reached through
// this object afterwards.
void MadeDir::Into(const std::string& name)
{
    MadeDir sub(*this, name);
    std::swap(fd_, sub.fd_);
}

void MadeDir::Link(const std::string& name, const std::string& target) const
{
    if (::symlinkat(target.c_str(), fd_, name.c_str()) != 0) Die("symlink " + name);
}

namespace {

// The same tree on every run: a fixed seed, a fixed generator.
class Dice {
public:
    // The seed must not be 0: the shifts and XORs in Below would then give 0 for ever. Every draw
    // moves the one state on, so adding, dropping or reordering a draw changes everything made
    // after it.
    explicit Dice(std::uint64_t seed) : state_(seed) {}
    // 0 .. n-1
    int Below(int n)
    {
        // A 64-bit xorshift step. From seed 1 the three lines give 8193, 8257 and 1082269761, so
        // the first Below(100) is 61 and the first Below(3) is 0.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // The remainder is taken unsigned, so the result can't be negative; n must be above 0.
        return static_cast<int>(state_ % static_cast<std::uint64_t>(n));
    }
    // Both ends are included: Between(2, 4) is 2 plus Below(3). high must not be less than low.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Uses up one draw whichever way it falls. Chance(80) holds for draws 0 to 79.
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};

// A pronounceable name of two to four syllables, told apart by n.
std::string Word(Dice& dice, int n)
{
    static const char* const syllables[] = {"ba", "co", "di", "fu",  "ge", "ha", "jo", "ki", "lu",
                                            "me", "no", "pa", "qui", "ro", "su", "ta", "ve", "wo",
                                            "xy", "ze", "ar", "el",  "in", "on", "ul"};
    std::string word;
    for (int i = dice.Between(2, 4); i > 0; --i)
        word += syllables[dice.Below(25)];
    // Syllables may repeat from call to call, so the number is what keeps names apart: within one
    // directory, callers pass a different n each time or add a different ending.
    return word + "-" + std::to_string(n);
}

// Numbers start at 0 on each call, so a second call on the same directory needs another stem or
// extension to rule out a clash.
void Files(const MadeDir& dir, Dice& dice, const char* stem, const char* extension, int count)
{
    for (int i = 0; i < count; ++i)
        dir.File(Word(dice, i) + "-" + stem + extension);
}

// With that chance, a folder of from to to files of one stem and extension.
void MaybeFolder(const MadeDir& parent, Dice& dice, int percent, const char* folder,
                 const char* stem, const char* extension, int from, int to)
{
    // When the chance fails, neither the folder nor its count is drawn, so the draws that follow
    // move up.
    if (!dice.Chance(percent)) return;
    const MadeDir dir(parent, folder);
    Files(dir, dice, stem, extension, dice.Between(from, to));
}

// A package as npm unpacks it: its manifest and docs, its code in lib/, dist/ and types/.
void Package(const MadeDir& parent, const std::string& name, Dice& dice, bool nested)
{
    const MadeDir package(parent, name);
    package.File("package.json");
    package.File("README.md");
    if (dice.Chance(80)) package.File("LICENSE");
    if (dice.Chance(40)) package.File("CHANGELOG.md");
    package.File("index.js");
    if (dice.Chance(50)) package.File("index.d.ts");
    // npm's interrupted writes leave these behind now and then.
    if (dice.Chance(2)) package.File("npm-" + std::to_string(dice.Below(99999)) + ".tmp");
    if (dice.Chance(75)) {
        const MadeDir lib(package, "lib");
        Files(lib, dice, "lib", ".js", dice.Between(2, 10));
        MaybeFolder(lib, dice, 35, "utils", "util", ".js", 2, 6);
        MaybeFolder(lib, dice, 20, "internal", "internal", ".js", 1, 5);
    }
    if (dice.Chance(45)) {
        const MadeDir dist(package, "dist");
        // Drawn once so that there are as many maps as bundles. Files draws new words for each
        // call, so the two sets don't share names.
        const int n = dice.Between(1, 4);
        Files(dist, dice, "bundle", ".js", n);
        Files(dist, dice, "bundle", ".js.map", n);
        MaybeFolder(dist, dice, 50, "esm", "module", ".mjs", 1, 5);
    }
    MaybeFolder(package, dice, 25, "types", "types", ".d.ts", 1, 6);
    MaybeFolder(package, dice, 25, "test", "test", ".js", 1, 6);
    // Packages made inside node_modules pass nested as true and so get no node_modules of their
    // own, which ends the recursion after one level.
    if (!nested && dice.Chance(20)) {
        const MadeDir modules(package, "node_modules");
        for (int i = dice.Between(1, 3); i > 0; --i)
            Package(modules, Word(dice, i), dice, true);
    }
}

// 1,500 packages: 1,380 at the top, 120 in six scopes, and .bin with links into them.
void MakeNodeModules(const std::string& root)
{
    Dice dice(1);
    const MadeDir top(root);
    top.File(".package-lock.json");
    const MadeDir bin(top, ".bin");
    for (int i = 0; i < 1380; ++i) {
        const std::string name = Word(dice, i);
        Package(top, name, dice, false);
        // The target is relative to .bin, so it leads to the package beside it, whose index.js
        // Package makes without a draw.
        if (dice.Chance(10)) bin.Link(name, "../" + name + "/index.js");
    }
    for (const char* scope : {"@babel", "@types", "@eslint", "@jest", "@rollup", "@vue"}) {
        const MadeDir dir(top, scope);
        for (int i = 0; i < 20; ++i)
            Package(dir, Word(dice, i), dice, false);
    }
}

// Ten years of day folders, 2015-01-01 on, in a folder per year as photo managers file them,
// each with the day's photos and some sidecars.
void MakePhotos(const std::string& root)
{
    Dice dice(2);
    const MadeDir top(root);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int photo = 0, folders = 0;
    // The days table has no 29 February, so each year gives 365 folders and the 3,650th is
    // 2024-12-31.
    for (int year = 2015; folders < 3650; ++year) {
        const MadeDir yearFolder(top, std::to_string(year));
        for (int month = 1; month <= 12 && folders < 3650; ++month)
            for (int day = 1; day <= days[month - 1] && folders < 3650; ++day, ++folders) {
                char name[40];
                std::snprintf(name, sizeof name, "%04d-%02d-%02d", year, month, day);
                const MadeDir folder(yearFolder, name);
                // photo runs on across folders. With at most 15 a day it stays within 54,750, so
                // the remainder by 100000 never wraps and the number keeps five digits.
                for (int i = dice.Between(3, 15); i > 0; --i, ++photo) {
                    char file[24];
                    std::snprintf(file, sizeof file, "IMG_%05d.JPG", photo % 100000);
                    folder.File(file);
                    if (dice.Chance(12)) folder.File(std::string(file) + ".xmp");
                    // The .tmp ending is what LoadTree counts as a match and what find is asked
                    // for.
                    if (dice.Chance(1)) folder.File(Numbered("IMG_", photo % 100000, 5) + ".tmp");
                }
            }
    }
}

// 3,000 package folders as a system's documentation folder holds them.
void MakeDocs(const std::string& root)
{
    Dice dice(3);
    const MadeDir top(root);
    // The target for links made before any folder is. Making a symbolic link doesn't look its
    // target up, so the name need not exist.
    std::string last = "base-files";
    top.Link("base-files-doc", last);
    for (int i = 0; i < 3000; ++i) {
        const std::string name = Word(dice, i);
        if (dice.Chance(4)) {
            // A package whose documentation is its source package's folder.
            top.Link(name + "-common", last);
            continue;
        }
        // Set only when a folder is made, so several links in a row all point at the same real
        // folder and never at another link.
        last = name;
        const MadeDir folder(top, name);
        folder.File("copyright");
        if (dice.Chance(90)) folder.File("changelog.Debian.gz");
        if (dice.Chance(40)) folder.File("changelog.gz");
        if (dice.Chance(15)) folder.File("NEWS.Debian.gz");
        if (dice.Chance(20)) folder.File("README.Debian");
        if (dice.Chance(8)) {
            const MadeDir examples(folder, "examples");
            Files(examples, dice, "example", ".conf", dice.Between(1, 6));
        }
        if (dice.Chance(3)) {
            const MadeDir html(folder, "html");
            Files(html, dice, "page", ".html", dice.Between(5, 30));
        }
    }
}

// Makes the folders 00 to ff, each with low to high files; a low of 0 leaves some folders empty.
// With 1 and 6 that is 256 to 1,536 files.
void HashDirs(const MadeDir& parent, Dice& dice, int low, int high, const char* extension)
{
    for (int i = 0; i < 256; ++i) {
        char name[4];
        std::snprintf(name, sizeof name, "%02x", i);
        const MadeDir dir(parent, name);
        for (int f = dice.Between(low, high); f > 0; --f) {
            char file[48];
            // Each draw is below 2^30 and fits eight hex digits, so names have 16 digits before
            // the extension. Nothing checks for a repeat; File would stop on one.
            std::snprintf(file, sizeof file, "%08x%08x%s", dice.Below(1 << 30), dice.Below(1 << 30),
                          extension);
            dir.File(file);
        }
    }
}

// A user's cache folder: hash-named folders of a few files, folders of thousands of files.
void MakeCache(const std::string& root)
{
    Dice dice(4);
    const MadeDir top(root);
    {
        const MadeDir pip(top, "pip");
        const MadeDir http(pip, "http-v2");
        HashDirs(http, dice, 1, 6, "");
    }
    {
        const MadeDir mesa(top, "mesa_shader_cache");
        HashDirs(mesa, dice, 0, 8, "");
        mesa.File("index");
    }
    {
        const MadeDir go(top, "go-build");
        HashDirs(go, dice, 4, 20, "-d");
        go.File("trim.txt");
        go.File("README");
    }
    {
        const MadeDir thumbnails(top, "thumbnails");
        const MadeDir normal(thumbnails, "normal");
        // These names are drawn, not counted, so only the fixed seed settles whether they repeat.
        // After a change to the seed or to earlier draws, a repeat would stop the run in File.
        for (int i = 0; i < 3000; ++i)
            normal.File(Numbered("", dice.Below(1 << 30), 10) + ".png");
        const MadeDir large(thumbnails, "large");
        for (int i = 0; i < 1500; ++i)
            large.File(Numbered("", dice.Below(1 << 30), 10) + ".png");
        // Constructing the object makes the folder; it is left empty on purpose of the tree's
        // shape, as doomed is below.
        const MadeDir fail(thumbnails, "fail");
    }
    {
        const MadeDir mozilla(top, "mozilla");
        const MadeDir firefox(mozilla, "firefox");
        const MadeDir profile(firefox, "x1f2e3d4.default-release");
        const MadeDir cache(profile, "cache2");
        const MadeDir entries(cache, "entries");
        for (int i = 0; i < 8000; ++i)
            entries.File(Numbered("E", dice.Below(1 << 30), 12));
        const MadeDir doomed(cache, "doomed");
        cache.File("index");
        const MadeDir startup(profile, "startupCache");
        startup.File("startupCache.8.little");
        startup.File("scriptCache-current.bin");
    }
    {
        const MadeDir fonts(top, "fontconfig");
        for (int i = 0; i < 30; ++i)
            fonts.File(Numbered("f", i, 4) + "-le64.cache-8");
        // The numbers 0 to 4 were used just above, but the different ending keeps the names apart.
        for (int i = 0; i < 5; ++i)
            fonts.File(Numbered("f", i, 4) + "-cache-8.tmp");
    }
}

// Source folders to a few levels, a few files in each, and the clone's .git beside them.
void Sources(const MadeDir& dir, Dice& dice, int depth)
{
    static const char* const kinds[] = {".c", ".h", ".cpp", ".py", ".rs", ".md", ".txt"};
    for (int f = dice.Between(1, 9); f > 0; --f)
        dir.File(Word(dice, f) + kinds[dice.Below(7)]);
    if (dice.Chance(20)) dir.File("Makefile");
    if (dice.Chance(3)) dir.File(Word(dice, 0) + "-o.tmp");
    if (depth == 0) return;
    // Clone starts at depth 5, so the top two levels get 3 to 7 subfolders each and the next three
    // 0 to 4. A clone thus has at least 3 + 9 = 12 source folders below its own and at most 4,172.
    for (int d = dice.Between(depth > 3 ? 3 : 0, depth > 3 ? 7 : 4); d > 0; --d) {
        const MadeDir sub(dir, Word(dice, d));
        Sources(sub, dice, depth - 1);
    }
}

void Clone(const MadeDir& parent, const std::string& name, Dice& dice)
{
    const MadeDir clone(parent, name);
    clone.File("README.md");
    clone.File("LICENSE");
    clone.File(".gitignore");
    Sources(clone, dice, 5);
    const MadeDir git(clone, ".git");
    for (const char* file : {"HEAD", "config", "description", "index", "packed-refs"})
        git.File(file);
    {
        const MadeDir objects(git, "objects");
        // The two-digit hex folders can't clash with pack and info, made beside them.
        HashDirs(objects, dice, 0, 5, "");
        const MadeDir pack(objects, "pack");
        pack.File("pack-1.idx");
        pack.File("pack-1.pack");
        const MadeDir info(objects, "info");
    }
    {
        const MadeDir hooks(git, "hooks");
        Files(hooks, dice, "hook", ".sample", 13);
        const MadeDir refs(git, "refs");
        const MadeDir heads(refs, "heads");
        heads.File("main");
        const MadeDir tags(refs, "tags");
        const MadeDir logs(git, "logs");
        logs.File("HEAD");
    }
}

void MakeClones(const std::string& root)
{
    Dice dice(5);
    const MadeDir top(root);
    for (int i = 0; i < 4; ++i)
        Clone(top, Word(dice, i), dice);
}

// One directory of count empty subdirectories.
void MakeWidth(const std::string& root, int count)
{
    const MadeDir top(root);
    // Each sub is closed at the end of its round, so even 100,000 directories need only two
    // descriptors at a time.
    for (int i = 0; i < count; ++i)
        const MadeDir sub(top, Numbered("d", i, 6));
}

} // namespace

// A chain of levels directories of 255-byte names, a file beside each, a match at the bottom.
void MakeDeep(const std::string& root, int levels)
{
    // 255 bytes is the longest name Linux file systems commonly allow. With its slash each level
    // adds 256 bytes, so 16 levels already reach PATH_MAX (4096), and only steps relative to a
    // descriptor can go on to 10,000.
    const std::string name(255, 'd');
    MadeDir dir(root);
    for (int i = 0; i < levels; ++i) {
        // The file must come before Into, which turns dir into the subdirectory. With levels 0 the
        // root gets just x.tmp.
        dir.File("f.txt");
        dir.Into(name);
    }
    dir.File("x.tmp");
}

// dir must exist and hold none of the names to be made. An unknown kind returns false with nothing
// touched.
bool MakeRealTree(const std::string& kind, const std::string& dir)
{
    if (kind == "node_modules")
        MakeNodeModules(dir);
    else if (kind == "photos")
        MakePhotos(dir);
    else if (kind == "docs")
        MakeDocs(dir);
    else if (kind == "cache")
        MakeCache(dir);
    else if (kind == "clones")
        MakeClones(dir);
    else if (kind == "tenk")
        MakeWidth(dir, 10000);
    else if (kind == "hundredk")
        MakeWidth(dir, 100000);
    else if (kind == "deep1k")
        MakeDeep(dir, 1000);
    else if (kind == "deep10k")
        MakeDeep(dir, 10000);
    else
        return false;
    // Reached only when the tree is complete, since a failed step ends in Die.
    return true;
}

} // namespace bench
