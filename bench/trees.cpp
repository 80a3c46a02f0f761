// The benchmark's trees: the reference tree, the wide directory and the ten-way levels.
#include "trees.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "report.h"

namespace bench {

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) Die("mkdir " + path);
}

void MakeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Die("create " + path);
    ::close(fd);
}

std::string Numbered(const char* prefix, int n, int width)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, width, n);
    return buffer;
}

// 20 x 10 x 10 directories, 40 files in each leaf: f000.tmp, f001.txt, f002.tmp ... (half match).
void MakeReference(const std::string& root)
{
    for (int a = 0; a < 20; ++a) {
        const std::string pa = root + "/" + Numbered("a", a, 2);
        MakeDir(pa);
        for (int b = 0; b < 10; ++b) {
            const std::string pb = pa + "/" + Numbered("b", b, 1);
            MakeDir(pb);
            for (int c = 0; c < 10; ++c) {
                const std::string pc = pb + "/" + Numbered("c", c, 1);
                MakeDir(pc);
                for (int f = 0; f < 40; ++f)
                    MakeFile(pc + "/" + Numbered("f", f, 3) + (f % 2 == 0 ? ".tmp" : ".txt"));
            }
        }
    }
}

// One directory holding 3,000 empty subdirectories and 30,000 files, interleaved in the listing:
// n00000.tmp ... n00009.txt, n00010/, n00011.tmp ... (every eleventh name is a directory).
void MakeWide(const std::string& root)
{
    int files = 0;
    for (int i = 0; i < 33000; ++i) {
        const std::string name = root + "/" + Numbered("n", i, 5);
        if (i % 11 == 10)
            MakeDir(name);
        else
            MakeFile(name + (files++ % 2 == 0 ? ".tmp" : ".txt"));
    }
}

// Five levels of ten directories; each of the 100,000 leaves holds filesPerLeaf files, one in
// seven of them *.tmp (f0000000.tmp, f0000001.txt ... counted over the whole tree).
void MakeLevels(const std::string& dir, int levels, int filesPerLeaf, int& files)
{
    if (levels == 0) {
        for (int f = 0; f < filesPerLeaf; ++f, ++files)
            MakeFile(dir + "/" + Numbered("f", files, 7) + (files % 7 == 0 ? ".tmp" : ".txt"));
        return;
    }
    for (int i = 0; i < 10; ++i) {
        const std::string sub = dir + "/" + Numbered("dir", i, 1);
        MakeDir(sub);
        MakeLevels(sub, levels - 1, filesPerLeaf, files);
    }
}

void MakeLevelsQuickly(const std::string& dir, int levels, int filesPerLeaf)
{
    int leaves = 1;
    for (int i = 1; i < levels; ++i)
        leaves *= 10;
    // Each top-level folder's files are numbered on from the folders before it.
    const auto part = [&](int i) {
        const std::string sub = dir + "/" + Numbered("dir", i, 1);
        MakeDir(sub);
        int files = i * leaves * filesPerLeaf;
        MakeLevels(sub, levels - 1, filesPerLeaf, files);
    };
    std::vector<std::thread> makers;
    for (int i = 0; i < 10; i += 2)
        makers.emplace_back([&part, i] {
            part(i);
            part(i + 1);
        });
    for (std::thread& maker : makers)
        maker.join();
}

} // namespace bench
