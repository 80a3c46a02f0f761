// A test case on the tests' own FUSE file system: mounted for the case, with the guard's
// deadline set to the case's and put back after; the drive table goes with the mount.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "blockingfs.h"

class BlockingFsTest : public ::testing::Test {
protected:
    // How SetUp waits until the program has read the mount table again: until it has, the new
    // mount would be taken for a local folder and its calls left unguarded.
    enum class Wait {
        None,  // not at all: the case judges when the program sees the mount
        Sleep, // by sleeping, where nothing else runs
        Serve, // by serving the test's events, as the windows' event loop does
    };

    BlockingFsTest(int deadline, Wait wait);
    // Skips where no such file system can be mounted here.
    void SetUp() final;
    void TearDown() override;
    // A fixture's own setting up, once the file system is mounted and seen as asked.
    virtual void Mounted() {}

    std::unique_ptr<BlockingFs> fs;

private:
    const int deadline_;
    const Wait wait_;
    const int saved_;
};
