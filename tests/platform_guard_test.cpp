// The file routines on a drive whose file system may stop answering: which mounts count as
// such, and what each routine reports when a call is held unanswered (a FUSE file system of
// the test's own).
#include <gtest/gtest.h>

#include <cerrno>

#include "blockingfs.h"
#include "files.h"
#include "fixture.h"
#include "guard.h"
#include "testwindows.h"

namespace {

TEST(BlockingTypes, NetworkAndFuseFileSystemsMayStopAnswering)
{
    const struct {
        const char* type;
        bool mayBlock;
    } cases[] = {
        {"nfs", true},
        {"nfs4", true},
        {"cifs", true},
        {"smb3", true},
        {"9p", true},
        {"fuse", true},
        {"fuse.sshfs", true},
        {"fuseblk", true},
        {"davfs", true},
        {"ceph", true},
        {"fuse.glusterfs", true},
        {"ext4", false},
        {"tmpfs", false},
        {"xfs", false},
        {"btrfs", false},
        {"vfat", false},
        {"fusectl", false},
        {"nfsd", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayBlockType(c.type), c.mayBlock) << c.type;
}

constexpr int kDeadline = 200;

class HeldDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = BlockingFs::Unavailable(); !why.empty()) GTEST_SKIP() << why;
        fs = std::make_unique<BlockingFs>();
        fs->File("a.tmp", "abc");
        fs->File("sub/b.tmp");
        SetDrives({{'t', fs->Root(), ""}});
        SetGuardDeadline(kDeadline);
    }
    void TearDown() override
    {
        ResetDrives();
        fs.reset();
        SetGuardDeadline(saved);
    }
    const int saved = GuardDeadline();
    std::unique_ptr<BlockingFs> fs;
};

TEST_F(HeldDrive, IsKnownByItsMountAndALocalDriveIsNot)
{
    EXPECT_EQ(BlockingMountOfPath("T:\\sub\\b.tmp"), fs->Root());
    EXPECT_EQ(BlockingMountOf(fs->Root() + "/sub"), fs->Root());
    FixtureTree local{0};
    EXPECT_EQ(BlockingMountOf(local.Root()), "");
    ScopedCwd cwd(fs->Root());
    EXPECT_EQ(BlockingMountOf("readme.txt"), fs->Root());
}

TEST_F(HeldDrive, AnsweringItBehavesAsAnyDrive)
{
    TSearchRec rec;
    ASSERT_EQ(FindFirst("T:\\*.*", faAnyFile, rec), 0);
    std::vector<std::string> names{rec.Name};
    while (FindNext(rec) == 0)
        names.push_back(rec.Name);
    FindClose(rec);
    EXPECT_EQ(names, (std::vector<std::string>{"a.tmp", "sub"}));
    EXPECT_EQ(FileGetAttr("T:\\a.tmp"), faArchive);
    EXPECT_EQ(DiskFree(20), 500 * 4096);
    EXPECT_EQ(DriveAnswers('t'), 0);
    EXPECT_TRUE(DeleteFile("T:\\a.tmp"));
    EXPECT_FALSE(fs->Exists("a.tmp"));
}

TEST_F(HeldDrive, EachRoutineTellsThatNoAnswerCame)
{
    fs->HoldAll();
    TSearchRec rec;
    EXPECT_EQ(FindFirst("T:\\sub\\*.*", faAnyFile, rec), kNoAnswer);
    EXPECT_EQ(GetLastError(), kNoAnswer);
    EXPECT_FALSE(rec.FindHandle);
    // While the file system still owes an answer, nothing more is asked of it.
    EXPECT_EQ(DriveAnswers('t'), kNoAnswer);
    EXPECT_EQ(DiskFree(20), -1);
    int attr = 0;
    EXPECT_EQ(FileAttrOf("T:\\a.tmp", attr), kNoAnswer);
    TFileId id;
    EXPECT_EQ(FileGetId("T:\\a.tmp", id), kNoAnswer);
    EXPECT_EQ(FileRemove("T:\\a.tmp"), kNoAnswer);
    EXPECT_TRUE(fs->Exists("a.tmp"));
    // Once it has answered, it is asked again.
    fs->Release();
    Pump(50);
    EXPECT_EQ(FileAttrOf("T:\\a.tmp", attr), 0);
}

TEST_F(HeldDrive, AChangeWithoutAnswerMayStillHappenAndIsNotReportedDone)
{
    fs->HoldChanges();
    EXPECT_EQ(FileRemove("T:\\a.tmp"), kMayStillHappen);
    EXPECT_FALSE(DeleteFile("T:\\sub\\b.tmp")); // the file system still owes the first answer
    EXPECT_EQ(fs->Held(), 1);
    EXPECT_TRUE(fs->Exists("a.tmp"));
    // What was under way is done when the file system gets to it.
    fs->Release();
    Pump(50);
    EXPECT_FALSE(fs->Exists("a.tmp"));
    EXPECT_TRUE(fs->Exists("sub/b.tmp"));
}

TEST_F(HeldDrive, AUserWhoGivesUpEndsTheWaitAtOnce)
{
    fs->HoldListingOf("sub");
    SetGuardDeadline(60000);
    bool giveUp = false;
    int waits = 0;
    TWaitScope scope([&] {
        giveUp = fs->Held() > 0 && ++waits > 2;
        return giveUp;
    });
    TSearchRec rec;
    EXPECT_EQ(FindFirst("T:\\sub\\*.*", faAnyFile, rec), kGaveUp);
    EXPECT_TRUE(giveUp);
    EXPECT_EQ(fs->Held(), 1) << "the listing is still unanswered";
    // Given up, nothing more is begun.
    EXPECT_EQ(FileRemove("T:\\a.tmp"), kGaveUp);
    EXPECT_TRUE(fs->Exists("a.tmp"));
}

} // namespace
