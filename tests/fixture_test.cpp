// The tests' own fixtures: a loop image they say cannot be made here really cannot, and a
// mount namespace of their own is had wherever mounts can be made.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture.h"

namespace {
class LoopImageTest : public ::testing::TestWithParam<const char*> {};

// After a fresh boot /proc/filesystems names no type whose driver is a module not yet loaded,
// though a mount would load it: the table is shown so here, in a mount namespace of the test's
// own, and whether the type mounts is found by mounting one.
TEST_P(LoopImageTest, ATypeMissingFromTheKernelsListIsStillTriedByMountingIt)
{
    const std::string type = GetParam();
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string result = InChild([&type] {
        if (std::string why = EnterOwnMountNamespace(); !why.empty()) return "skip:" + why;
        FixtureTree base(0);
        {
            std::ifstream in("/proc/filesystems");
            std::ofstream out(base.Host("filesystems"));
            std::string line;
            while (std::getline(in, line))
                if (line.substr(line.rfind('\t') + 1) != type) out << line << '\n';
        }
        if (mount(base.Host("filesystems").c_str(), "/proc/filesystems", nullptr, MS_BIND,
                  nullptr) != 0)
            return std::string("skip:/proc/filesystems cannot be covered: ") + std::strerror(errno);
        std::string said = ScopedLoopImage::Unavailable(type);
        base.Dir("vol");
        try {
            const ScopedLoopImage image(type, base.Host("image"), base.Host("vol"));
        } catch (const std::exception& e) {
            return "skip:" + std::string(e.what()) + " (the fixture said: " + said + ")";
        }
        return said;
    });
    if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result.substr(5);
    EXPECT_EQ(result, "") << "a loop image of " << type << " mounts here";
}

// In a chroot the root is no mount point and cannot be made private itself: the tests still
// get a namespace of their own there, and mount in it.
TEST(OwnMountNamespace, IsHadInAChrootWhoseRootIsNoMountPoint)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree base(0);
    base.Dir("root/proc");
    base.Dir("root/mnt");
    const std::string root = base.Host("root");
    const std::string result = InChild([&root] {
        if (std::string why = EnterOwnMountNamespace(); !why.empty()) return "skip:" + why;
        if (mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0 ||
            chroot(root.c_str()) != 0 || chdir("/") != 0)
            return std::string("skip:no chroot here: ") + std::strerror(errno);
        if (std::string why = EnterOwnMountNamespace(); !why.empty()) return why;
        if (mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") != 0)
            return std::string("mount tmpfs on /mnt: ") + std::strerror(errno);
        return std::string();
    });
    if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result.substr(5);
    EXPECT_EQ(result, "");
}

INSTANTIATE_TEST_SUITE_P(Types, LoopImageTest, ::testing::Values("xfs", "btrfs", "ext2"),
                         [](const ::testing::TestParamInfo<const char*>& type) {
                             return std::string(type.param);
                         });
} // namespace
