/*
 * Gives each case a fresh BlockingFs and undoes it afterwards. SetUp() skips or mounts, waits as
 * wait_ asks, then sets the deadline and calls Mounted(). TearDown() resets the drives before it
 * ends the mount, and restores the deadline last.
 */
#include "blockingfstest.h"

#include <chrono>
#include <thread>

#include "drives.h"
#include "guard.h"
#include "mounts.h"
#include "testwindows.h"

BlockingFsTest::BlockingFsTest(int deadline, Wait wait)
    : deadline_(deadline), wait_(wait), saved_(GuardDeadline())
{
}

void BlockingFsTest::SetUp()
{
    if (const std::string why = BlockingFs::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    fs = std::make_unique<BlockingFs>();
    if (wait_ != Wait::None) {
        // At most 100 rounds of 10 ms, so about a second.
        for (int i = 0; i < 100 && BlockingMountOf(fs->Root()).empty(); ++i) {
            if (wait_ == Wait::Serve)
                Pump(10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(BlockingMountOf(fs->Root()).empty()) << "the program never saw the mount";
    }
    SetGuardDeadline(deadline_);
    Mounted();
}

void BlockingFsTest::TearDown()
{
    ResetDrives();
    // Fails what is still held: every thread that waited in the file system gets on.
    fs.reset();
    SetGuardDeadline(saved_);
}
