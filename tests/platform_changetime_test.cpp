// Change times as the kernel stamps them on each file system that the proof of an unchanged
// listing is admitted on: never later than the change, never earlier than one tick of the clock
// and the granularity the proof takes for the stamp.
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files.h"
#include "fixture.h"
#include "unchanged.h"

namespace {
struct Volume {
    const char* name;
    const char* loop; // the type of its loop image, else a tmpfs
    const char* options;
};

std::int64_t Nanoseconds(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The volume mounted on the folder "vol" of a tree of its own, in the test's own mount
// namespace, for the life of the object.
struct MountedVolume {
    // Empty when the volume can be had here, else why not.
    static std::string Unavailable(const Volume& volume)
    {
        if (std::string why = MountUnavailable(); !why.empty()) return why;
        if (volume.loop) {
            if (std::string why = ScopedLoopImage::Unavailable(volume.loop); !why.empty())
                return why;
        }
        static const std::string isolation = EnterOwnMountNamespace();
        return isolation;
    }
    explicit MountedVolume(const Volume& volume)
    {
        base.Dir("vol");
        if (volume.loop)
            image.emplace(volume.loop, base.Host("image"), base.Host("vol"), volume.options);
        else
            tmpfs.emplace("tmpfs", base.Host("vol"), "size=1m");
    }
    FixtureTree base{0};
    std::optional<ScopedLoopImage> image;
    std::optional<ScopedMount> tmpfs;
};

class ChangeTimeTest : public ::testing::TestWithParam<Volume> {};

TEST_P(ChangeTimeTest, EachStampLiesWithinATickAndItsGranularityBeforeTheChange)
{
    const Volume& volume = GetParam();
    if (const std::string why = MountedVolume::Unavailable(volume); !why.empty())
        GTEST_SKIP() << why;
    const MountedVolume mounted(volume);
    const FixtureTree& base = mounted.base;
    const int dir = open(base.Host("vol").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_TRUE(platform_detail::KeepsChangeTimes(dir)) << volume.name << " is not admitted";
    const std::int64_t tick = platform_detail::ClockNow().tick;
    // Each kind of change of the entries, again and again, spread over more than a second.
    for (int i = 0; i < 120; ++i) {
        timespec before{}, after{};
        clock_gettime(CLOCK_REALTIME, &before);
        switch (i % 4) {
        case 0: EXPECT_EQ(mkdirat(dir, "d", 0755), 0); break;
        case 1: EXPECT_EQ(renameat(dir, "d", dir, "e"), 0); break;
        case 2: EXPECT_EQ(fchmod(dir, i % 8 == 2 ? 0700 : 0755), 0); break;
        case 3: EXPECT_EQ(unlinkat(dir, "e", AT_REMOVEDIR), 0); break;
        }
        clock_gettime(CLOCK_REALTIME, &after);
        struct statx stx;
        ASSERT_EQ(statx(dir, "", AT_EMPTY_PATH, STATX_CTIME, &stx), 0);
        const timespec ctime{static_cast<time_t>(stx.stx_ctime.tv_sec),
                             static_cast<long>(stx.stx_ctime.tv_nsec)};
        const std::int64_t stamp = Nanoseconds(ctime);
        EXPECT_LE(stamp, Nanoseconds(after)) << volume.name << " change " << i;
        EXPECT_GE(stamp,
                  Nanoseconds(before) - tick - platform_detail::Granularity(stx.stx_ctime.tv_nsec))
            << volume.name << " change " << i << " at " << Nanoseconds(before) << " stamped "
            << stamp;
        std::this_thread::sleep_for(std::chrono::milliseconds(9));
    }
    close(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ChangeTimeTest,
    ::testing::Values(Volume{"Tmpfs", nullptr, ""}, Volume{"Ext4", "ext4", "-I 256"},
                      Volume{"Ext4SmallInodes", "ext4", "-I 128"}, Volume{"Ext2", "ext2", "-I 256"},
                      Volume{"Ext2SmallInodes", "ext2", "-I 128"}, Volume{"Ext3", "ext3", "-I 256"},
                      Volume{"Xfs", "xfs", ""}, Volume{"Btrfs", "btrfs", ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The rule that lets a listing's inode numbers stand for its files: each entry's birth time
// lies at most a tick and its granularity after its folder's change time, however the entry came
// in; so a folder that changed long enough before a read vouches for every birth, and one that
// changed in the moment before does not.
class BirthTimeTest : public ::testing::TestWithParam<Volume> {};

TEST_P(BirthTimeTest, AnEntrysBirthLiesNoLaterThanATickAfterItsFoldersChange)
{
    const Volume& volume = GetParam();
    if (const std::string why = MountedVolume::Unavailable(volume); !why.empty())
        GTEST_SKIP() << why;
    const MountedVolume mounted(volume);
    const FixtureTree& base = mounted.base;
    const int vol = open(base.Host("vol").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(vol, 0);
    ASSERT_EQ(mkdirat(vol, "dir", 0755), 0);
    ASSERT_EQ(mkdirat(vol, "elsewhere", 0755), 0);
    const int dir = openat(vol, "dir", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int elsewhere = openat(vol, "elsewhere", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_GE(elsewhere, 0);
    const std::int64_t tick = platform_detail::ClockNow().tick;
    std::uint64_t device = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "f" + std::to_string(i);
        // A read that begins as the entry comes in may list it.
        const platform_detail::ReadStart start = platform_detail::StartRead();
        // Made in the folder, or born a moment before elsewhere and then linked or moved in.
        const int made = openat(i % 3 == 0 ? dir : elsewhere, name.c_str(),
                                O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(made, 0);
        close(made);
        if (i % 3 == 1) {
            ASSERT_EQ(linkat(elsewhere, name.c_str(), dir, name.c_str(), 0), 0);
        } else if (i % 3 == 2) {
            ASSERT_EQ(renameat(elsewhere, name.c_str(), dir, name.c_str()), 0);
        }
        struct statx file, folder;
        ASSERT_EQ(statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &file), 0);
        ASSERT_TRUE(file.stx_mask & STATX_BTIME) << volume.name << " keeps no birth time";
        ASSERT_EQ(statx(dir, "", AT_EMPTY_PATH, STATX_CTIME, &folder), 0);
        const std::int64_t born = file.stx_btime.tv_sec * 1'000'000'000LL + file.stx_btime.tv_nsec;
        const std::int64_t changed =
            folder.stx_ctime.tv_sec * 1'000'000'000LL + folder.stx_ctime.tv_nsec;
        EXPECT_LE(born, changed + tick + platform_detail::Granularity(folder.stx_ctime.tv_nsec))
            << volume.name << " entry " << i;
        EXPECT_FALSE(
            platform_detail::BirthsTellListed(platform_detail::LookAfterRead(dir), start, device))
            << volume.name << " entry " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Once the folder is older than the margin, a read vouches for every birth.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * tick / 1'000'000 + 10));
    const platform_detail::ReadStart later = platform_detail::StartRead();
    EXPECT_TRUE(
        platform_detail::BirthsTellListed(platform_detail::LookAfterRead(dir), later, device))
        << volume.name;
    struct stat st;
    ASSERT_EQ(fstat(dir, &st), 0);
    EXPECT_EQ(device, st.st_dev);
    close(elsewhere);
    close(dir);
    close(vol);
}

INSTANTIATE_TEST_SUITE_P(Volumes, BirthTimeTest,
                         ::testing::Values(Volume{"Tmpfs", nullptr, ""},
                                           Volume{"Ext4", "ext4", "-I 256"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A walk's listing lets its inode numbers stand for its files only on a drive whose file system
// keeps birth times with a test of their own, however old the folder.
struct ListedCase {
    Volume volume;
    bool stands;
};
class ListedIdTest : public ::testing::TestWithParam<ListedCase> {};

TEST_P(ListedIdTest, StandsOnlyWhereTheDrivesFileSystemKeepsBirthTimes)
{
    const ListedCase& c = GetParam();
    if (const std::string why = MountedVolume::Unavailable(c.volume); !why.empty())
        GTEST_SKIP() << why;
    const MountedVolume mounted(c.volume);
    const std::string vol = mounted.base.Host("vol");
    ASSERT_EQ(mkdir((vol + "/dir").c_str(), 0755), 0);
    const int made = open((vol + "/dir/a.tmp").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    ASSERT_GE(made, 0);
    close(made);
    SetDrives({{'t', vol, ""}});
    // Older than every margin of the proof.
    const std::int64_t tick = platform_detail::ClockNow().tick;
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * tick / 1'000'000 + 50));
    for (const bool keepRoot : {true, false}) {
        TSearchRec rec;
        rec.KeepRoot = keepRoot;
        ASSERT_EQ(FindFirst("T:\\dir\\a.tmp", faAnyFile, rec), 0);
        ASSERT_EQ(rec.Name, "a.tmp");
        TListedId id;
        EXPECT_EQ(FindEntryListedId(rec, id) == 0, c.stands)
            << c.volume.name << (keepRoot ? ", root kept" : "");
        FindClose(rec);
    }
    ResetDrives();
}

INSTANTIATE_TEST_SUITE_P(Volumes, ListedIdTest,
                         ::testing::Values(ListedCase{{"Tmpfs", nullptr, ""}, true},
                                           ListedCase{{"Ext4", "ext4", "-I 256"}, true},
                                           ListedCase{{"Ext4SmallInodes", "ext4", "-I 128"}, false},
                                           ListedCase{{"Xfs", "xfs", ""}, false},
                                           ListedCase{{"Btrfs", "btrfs", ""}, false}),
                         [](const auto& instance) {
                             return std::string(instance.param.volume.name);
                         });
} // namespace
