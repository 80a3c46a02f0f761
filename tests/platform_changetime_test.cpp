// Change times as the kernel stamps them on each file system that the proof of an unchanged
// listing is admitted on: never later than the change, never earlier than one tick of the clock
// and the granularity the proof takes for the stamp.
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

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

class ChangeTimeTest : public ::testing::TestWithParam<Volume> {};

TEST_P(ChangeTimeTest, EachStampLiesWithinATickAndItsGranularityBeforeTheChange)
{
    const Volume& volume = GetParam();
    if (!RunningAsRoot()) GTEST_SKIP() << "mounting needs root";
    if (volume.loop) {
        if (const std::string why = ScopedLoopImage::Unavailable(volume.loop); !why.empty())
            GTEST_SKIP() << why;
    }
    static const bool isolated = unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!isolated) GTEST_SKIP() << "no mount namespace of its own";
    FixtureTree base(0);
    base.Dir("vol");
    std::optional<ScopedLoopImage> image;
    std::optional<ScopedMount> tmpfs;
    if (volume.loop)
        image.emplace(volume.loop, base.Host("image"), base.Host("vol"), volume.options);
    else
        tmpfs.emplace("tmpfs", base.Host("vol"), "size=1m");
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
} // namespace
