// Drive numbers and free kilobytes of the shared run state, on volumes of known size.
#include <gtest/gtest.h>

#include "fixture.h"
#include "runstate.h"

TEST(RunState, DriveNumberOfEveryKindOfCharacter)
{
    const std::pair<char, int> cases[] = {
        {'A', 1}, {'B', 2},  {'J', 10}, {'K', 11}, {'Z', 26}, {'a', 0},    {'j', 0},
        {'z', 0}, {'\0', 0}, {'@', 0},  {'[', 0},  {'1', 0},  {'\xc1', 0}, {'\xff', 0},
    };
    for (const auto& [letter, number] : cases)
        EXPECT_EQ(DriveNumber(letter), number) << static_cast<int>(letter);
}

TEST(RunState, FreeKBOfUnknownDrivesIsZero)
{
    FixtureTree t;
    SetDrives({{'t', t.Root(), ""}, {'u', t.Host("gone"), ""}});
    EXPECT_EQ(FreeKB('Q'), 0);
    EXPECT_EQ(FreeKB('U'), 0); // in the table, but its root cannot be read
    EXPECT_GT(FreeKB('T'), 0);
}

TEST(RunState, FreeKBOfKnownVolumes)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree t(0);
    t.Dir("small");
    t.Dir("big");
    const ScopedMount small("tmpfs", t.Host("small"), "size=8m");
    // A tmpfs size is only a limit; it takes no memory until written.
    const ScopedMount big("tmpfs", t.Host("big"), "size=3g");
    SetDrives({{'d', t.Host("small"), ""}, {'k', t.Host("big"), ""}});

    EXPECT_EQ(FreeKB('D'), 8192);
    EXPECT_EQ(FreeKB('K'), 3 * 1024 * 1024);
    EXPECT_GT(FreeKB('K'), 2097152) << "more than 2 GB must not wrap";

    // The current drive is the volume of the current directory.
    const ScopedCwd cwd(t.Host("small"));
    for (const char letter : {'\0', 'a', '@', '['})
        EXPECT_EQ(FreeKB(letter), 8192) << letter;
    {
        FILE* f = std::fopen("half", "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(1024 * 1024, 'x');
        for (int i = 0; i < 4; ++i)
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(FreeKB('\0'), 4096);
    EXPECT_EQ(FreeKB('D'), 4096);
}
