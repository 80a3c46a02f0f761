// The file routines on a drive whose file system may stop answering: which mounts count as
// such, and what each routine reports when a call is held unanswered (a FUSE file system of
// the test's own).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "blockingfs.h"
#include "blockingfstest.h"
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

// The mount is not waited for: the cases judge when the program sees it.
class HeldDrive : public BlockingFsTest {
protected:
    HeldDrive() : BlockingFsTest(kDeadline, Wait::None) {}
    void Mounted() override
    {
        fs->File("a.tmp", "abc");
        fs->File("sub/b.tmp");
        SetDrives({{'t', fs->Root(), ""}});
    }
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

TEST_F(HeldDrive, OneMountedAMomentAfterALookIsKnownByItsMount)
{
    // Each look at once after the one before: a table kept for some time would miss them.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(BlockingMountOf(fs->Root()), fs->Root());
        const BlockingFs another;
        EXPECT_EQ(BlockingMountOf(another.Root() + "/a"), another.Root()) << i;
    }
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

TEST_F(HeldDrive, AWalkStaysGuardedWhenItsMountIsTakenOffTheDrivesPath)
{
    TSearchRec rec;
    rec.KeepRoot = true;
    ASSERT_EQ(FindFirst("T:\\*.*", faAnyFile, rec), 0);
    // The walk holds the mount's root; the path shows the folder beneath it from now on.
    ASSERT_EQ(umount2(fs->Root().c_str(), MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_EQ(BlockingMountOfPath("T:\\sub"), "");
    fs->HoldAll();
    EXPECT_EQ(FindFirstBelow("T:\\sub\\*.*", faAnyFile, rec), kNoAnswer);
    fs->Release();
    FindClose(rec);
    EXPECT_EQ(fs->FailedLate(), 0) << "the walk's listing waited on the held mount";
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

// The thread a guarded call ran on, or 0 when it did not run.
int CallOn(const std::string& mount, pid_t& thread)
{
    auto ran = std::make_shared<pid_t>(0);
    const int e = GuardedCall(mount, false, [ran] {
        *ran = gettid();
        return 0;
    });
    thread = *ran;
    return e;
}

TEST_F(HeldDrive, TheCallsOnAMountRunOnOneWorkerThatStays)
{
    std::set<pid_t> threads;
    for (int i = 0; i < 5; ++i) {
        pid_t thread = 0;
        ASSERT_EQ(CallOn(fs->Root(), thread), 0);
        threads.insert(thread);
    }
    ASSERT_EQ(threads.size(), 1u) << "a thread was started for each call";
    const pid_t worker = *threads.begin();
    EXPECT_NE(worker, gettid());
    // Held in a call given up, the worker is asked nothing more until it has answered; then it
    // serves again.
    fs->HoldAll();
    TSearchRec rec;
    EXPECT_EQ(FindFirst("T:\\sub\\*.*", faAnyFile, rec), kNoAnswer);
    pid_t thread = 0;
    EXPECT_EQ(CallOn(fs->Root(), thread), kNoAnswer);
    EXPECT_EQ(thread, 0) << "a call was begun while the file system owed an answer";
    fs->Release();
    // The held call returns in its own time: waited for with a bound far past any load.
    int e = kNoAnswer;
    for (int i = 0; i < 500 && e == kNoAnswer; ++i) {
        Pump(20);
        e = CallOn(fs->Root(), thread);
    }
    EXPECT_EQ(e, 0);
    EXPECT_EQ(thread, worker);
    // Another mount has a worker of its own.
    FixtureTree other(0);
    EXPECT_EQ(CallOn(other.Root(), thread), 0);
    EXPECT_NE(thread, worker);
    EXPECT_NE(thread, gettid());
}

TEST_F(HeldDrive, ACallLetsGoOfWhatItHoldsBeforeItAnswers)
{
    // A caller that has the answer has back everything it lent: a listing whose count is one
    // is the caller's alone.
    auto lent = std::make_shared<int>(0);
    int stillHeld = 0;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(GuardedCall(fs->Root(), false, [lent] { return *lent; }), 0);
        if (lent.use_count() != 1) ++stillHeld;
    }
    EXPECT_EQ(stillHeld, 0) << "the worker still held what a call answered had been lent";
}

TEST_F(HeldDrive, AProbeIsNotStartedAgainWhileOneStillWaits)
{
    fs->HoldAll();
    // The drive list made again and again while the server hangs.
    std::vector<TRootProbe> probes;
    for (int i = 0; i < 4; ++i) {
        probes.emplace_back(fs->Root());
        Pump(20);
    }
    ASSERT_TRUE(fs->WaitForHeld(1000));
    // A look of bounded length: a second probe slower than this to reach the server would go
    // unseen here, though not on every run.
    Pump(100);
    EXPECT_EQ(fs->Held(), 1) << "each probe asked a server that still owed the first one";
    for (const TRootProbe& probe : probes)
        EXPECT_EQ(probe.Now(), TRootProbe::State::Waiting);
    fs->Release();
    for (int i = 0; i < 100 && probes.back().Now() == TRootProbe::State::Waiting; ++i)
        Pump(20);
    for (const TRootProbe& probe : probes)
        EXPECT_EQ(probe.Now(), TRootProbe::State::Answered);
    // Once answered, a new look asks again.
    fs->HoldAll();
    const TRootProbe again(fs->Root());
    EXPECT_TRUE(fs->WaitForHeld(1000)) << "a probe after the answer did not ask the server";
    EXPECT_EQ(again.Now(), TRootProbe::State::Waiting);
}

} // namespace
