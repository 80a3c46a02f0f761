// The walk that goes on with a parent's kept listing against the walk that lists the parent
// again after every return: on the same trees, changed the same way while the walk is below,
// both leave the same record and the same tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "searchrun.h"

namespace {
namespace fs = std::filesystem;

// Root: P (A (a.txt), a.tmp, b.txt, C (B (b.tmp), c.tmp, D (d.tmp), k.tmp), CONFIG.SYS,
// E (e.tmp), m.tmp, z.tmp), Q (S (s.tmp), q.tmp), r.tmp. The returns from the leaves A and B
// come before anything is deleted or changed in their parents.
void MakeTree(FixtureTree& tree)
{
    for (const char* file :
         {"P/A/a.txt", "P/a.tmp", "P/b.txt", "P/C/B/b.tmp", "P/C/c.tmp", "P/C/D/d.tmp", "P/C/k.tmp",
          "P/CONFIG.SYS", "P/E/e.tmp", "P/m.tmp", "P/z.tmp", "Q/S/s.tmp", "Q/q.tmp", "r.tmp"})
        tree.File(file);
}
constexpr int kDirs = 8;

// Past the margin a change time needs on file systems that keep nanoseconds.
void Age() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

// What is left: every path with its kind and mode.
std::string TreeLeft(const FixtureTree& tree)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree.Root(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status();
        const std::string kind = fs::is_symlink(status)     ? "link"
                                 : fs::is_directory(status) ? "dir"
                                                            : "file";
        entries[it->path().lexically_relative(tree.Root()).string()] =
            kind + " " + std::to_string(ModeOf(it->path().string()));
    }
    std::string text;
    for (const auto& [path, what] : entries)
        text += path + " " + what + "\n";
    return text;
}

enum class Mode { NonStop, Yes, No, All };

struct WalkRecord {
    std::string record; // every call a user could tell, the figures, the tree left
    std::string calls;  // the same with the passes counted
    TWalkProbe probe;
};

using Mounts = std::vector<std::unique_ptr<ScopedMount>>;
using Changes = std::map<std::string, std::function<void(FixtureTree&, RecordingWindow&, Mounts&)>>;

// Where the tree lies: the build's own folder, a tmpfs, or an ext4 that keeps whole seconds.
enum class Place { Disk, Tmpfs, Seconds };

// An ext4 image of small inodes, whose times have no fraction, mounted on a folder.
class SecondsMount {
public:
    explicit SecondsMount(const std::string& target) : image_(target + ".img"), target_(target)
    {
        const std::string make = "mkfs.ext4 -q -F -I 128 '" + image_ +
                                 "' 4M 2>/dev/null && mount -o loop '" + image_ + "' '" + target_ +
                                 "'";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("cannot mount " + image_);
    }
    ~SecondsMount()
    {
        umount2(target_.c_str(), MNT_DETACH);
        fs::remove(image_);
    }
    SecondsMount(const SecondsMount&) = delete;
    SecondsMount& operator=(const SecondsMount&) = delete;

private:
    std::string image_, target_;
};

// One run on a fresh tree, with changes made as the walk enters the directories named.
WalkRecord RunOnce(FixtureTree& tree, Mode mode, bool showFiles, bool resume,
                   const Changes& changes, bool age = true, bool unprivileged = false)
{
    ResetRunState();
    RecordingWindow window;
    window.patterns = {"*.tmp", "config.sys", "", ""};
    window.showFiles = showFiles;
    window.prompt = mode != Mode::NonStop;
    bool allGiven = false;
    window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
        if (text.rfind("Delete: ", 0) != 0) return mrYes;
        if (mode == Mode::All) {
            EXPECT_FALSE(allGiven) << text;
            allGiven = true;
            return mrAll;
        }
        return mode == Mode::Yes ? mrYes : mrNo;
    };
    MakeTree(tree);
    if (unprivileged) {
        tree.Dir("P/C/U");
        tree.File("P/C/U/u.tmp");
        tree.Chmod("P/C/U", 0311);
        tree.Chmod("", 0755);
    }
    if (age) Age();
    WalkRecord run;
    run.probe.Resume = resume;
    Mounts mounts;
    run.probe.OnEnter = [&](const AnsiString& curPath) {
        if (const auto change = changes.find(curPath); change != changes.end())
            change->second(tree, window, mounts);
    };
    if (unprivileged) {
        // The figures come back in the text, from a child without root's privileges.
        const std::string text = Unprivileged([&] {
            RunSearch(window, &run.probe);
            std::string t =
                std::to_string(run.probe.Reads) + " " + std::to_string(run.probe.Resumed) + "\n";
            for (const std::string& call : window.calls)
                t += call + "\n";
            return t + "found " + std::to_string(FoundCount) + " deleted " +
                   std::to_string(DeletedCount) + "\n";
        });
        std::sscanf(text.c_str(), "%lu %lu", &run.probe.Reads, &run.probe.Resumed);
        run.record = text.substr(text.find('\n') + 1) + TreeLeft(tree);
        return run;
    }
    RunSearch(window, &run.probe);
    mounts.clear();
    for (const std::string& call : window.calls)
        run.record += call + "\n";
    // Every pass repaints the status line and lets input in once.
    run.calls = run.record + "updates " + std::to_string(window.updates) + " pumps " +
                std::to_string(window.passes) + "\n";
    run.record += "found " + std::to_string(FoundCount) + " deleted " +
                  std::to_string(DeletedCount) + "\n" + TreeLeft(tree);
    return run;
}

struct Case {
    const char* name;
    Changes changes;
    bool root = false;         // mounts
    bool unprivileged = false; // permissions must mean something
};

void Rename(FixtureTree& tree, const char* from, const char* to)
{
    fs::rename(tree.Host(from), tree.Host(to));
}

const std::vector<Case>& Cases()
{
    using W = RecordingWindow;
    static const std::vector<Case> cases = {
        {"NoChange", {}},
        {"FileAddedBeforeTheResumePoint",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { t.File("P/B.tmp"); }}}},
        {"FileAddedAfterTheResumePoint",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { t.File("P/n.tmp"); }}}},
        {"FolderAdded", {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { t.File("P/N/n.tmp"); }}}},
        {"FolderAddedBeforeTheResumePoint",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { t.File("P/B/n.tmp"); }}}},
        {"FileNotReachedDeleted",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { fs::remove(t.Host("P/m.tmp")); }}}},
        {"FileFoundBeforeDeleted",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { fs::remove(t.Host("P/a.tmp")); }}}},
        {"RenameAfterTheResumePoint",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { Rename(t, "P/m.tmp", "P/n.tmp"); }}}},
        {"FileAddedThenRemoved",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { t.File("P/n.tmp"); }},
          {"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { fs::remove(t.Host("P/n.tmp")); }}}},
        {"SubdirectoryLeftRenamed",
         {{"\\P\\E", [](FixtureTree& t, W&, Mounts&) { Rename(t, "P/E", "P/E2"); }}}},
        {"ParentRenamed",
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { Rename(t, "P/C", "P/C2"); }}}},
        {"ParentReplacedByAFolder",
         {{"\\P\\C\\D",
           [](FixtureTree& t, W&, Mounts&) {
               Rename(t, "P/C", "P/C.old");
               t.File("P/C/other.tmp");
           }}}},
        {"ParentReplacedByALink",
         {{"\\P\\C\\D",
           [](FixtureTree& t, W&, Mounts&) {
               Rename(t, "P/C", "P/C.old");
               t.Link("P/C", t.Host("P/C.old"));
           }}}},
        {"GrandparentRenamed",
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { Rename(t, "P", "P2"); }}}},
        {"RootChangedWhileDeep",
         {{"\\P\\C\\D",
           [](FixtureTree& t, W&, Mounts&) {
               t.File("B.tmp");
               t.File("s.tmp");
           }}}},
        {"FileMadeReadOnly",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { t.Chmod("P/m.tmp", 0444); }}}},
        {"ParentTouched",
         {{"\\P\\C",
           [](FixtureTree& t, W&, Mounts&) {
               fs::last_write_time(t.Host("P"), fs::file_time_type::clock::now());
           }}}},
        {"ShowFilesSwitched",
         {{"\\P\\C", [](FixtureTree&, W& w, Mounts&) { w.showFiles = !w.showFiles; }},
          {"\\P\\E", [](FixtureTree&, W& w, Mounts&) { w.showFiles = !w.showFiles; }},
          {"\\Q\\S", [](FixtureTree&, W& w, Mounts&) { w.showFiles = !w.showFiles; }}}},
        {"Cancel", {{"\\P\\C\\D", [](FixtureTree&, W&, Mounts&) { Searching = false; }}}},
        {"TmpfsMountedOverTheParent",
         {{"\\P\\C\\D",
           [](FixtureTree& t, W&, Mounts& m) {
               m.push_back(std::make_unique<ScopedMount>("tmpfs", t.Host("P/C"), "size=1m"));
           }}},
         true},
        {"UnreadableFolder", {}, false, true},
    };
    return cases;
}

struct Params {
    std::size_t index;
    Mode mode;
    bool showFiles;
    Place place;
};

std::string ModeName(Mode mode)
{
    switch (mode) {
    case Mode::NonStop: return "NonStop";
    case Mode::Yes: return "Yes";
    case Mode::No: return "No";
    case Mode::All: return "All";
    }
    return "";
}

class ResumeTest : public ::testing::TestWithParam<Params> {};

TEST_P(ResumeTest, LeavesTheRecordOfTheRule)
{
    const Case& c = Cases()[GetParam().index];
    const Mode mode = GetParam().mode;
    const bool show = GetParam().showFiles;
    const Place place = GetParam().place;
    if ((c.root || place != Place::Disk) && !RunningAsRoot()) GTEST_SKIP() << "mounting needs root";
    // On seconds the tree is too young for any proof: there every parent is listed again,
    // however alike its change times look.
    const bool age = place != Place::Seconds;
    const auto run = [&](bool resume) {
        FixtureTree tree;
        std::optional<ScopedMount> tmpfs;
        std::optional<SecondsMount> seconds;
        if (place == Place::Tmpfs) tmpfs.emplace("tmpfs", tree.Root(), "size=8m");
        if (place == Place::Seconds) seconds.emplace(tree.Root());
        // The drive is the volume now mounted there, as a table made after the mount says.
        if (place != Place::Disk) RemakeDriveTable();
        return RunOnce(tree, mode, show, resume, c.changes, age, c.unprivileged);
    };
    const WalkRecord plain = run(false);
    const WalkRecord resumed = run(true);
    EXPECT_EQ(resumed.record, plain.record);
    // With every entry shown, every pass is the rule's.
    if (show && std::string(c.name) != "ShowFilesSwitched") {
        EXPECT_EQ(resumed.calls, plain.calls);
    }
    EXPECT_EQ(plain.probe.Resumed, 0u);
    if (!age) {
        EXPECT_EQ(resumed.probe.Resumed, 0u);
        EXPECT_EQ(resumed.probe.Reads, plain.probe.Reads);
    } else {
        EXPECT_GT(resumed.probe.Resumed, 0u);
        EXPECT_LT(resumed.probe.Reads, plain.probe.Reads);
    }
}

std::vector<Params> AllParams()
{
    std::vector<Params> params;
    for (Place place : {Place::Disk, Place::Tmpfs, Place::Seconds})
        for (std::size_t i = 0; i < Cases().size(); ++i)
            for (Mode mode : {Mode::NonStop, Mode::Yes, Mode::No, Mode::All})
                for (bool show : {false, true})
                    params.push_back({i, mode, show, place});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Changes, ResumeTest, ::testing::ValuesIn(AllParams()),
                         [](const auto& instance) {
                             const Place place = instance.param.place;
                             return std::string(place == Place::Disk    ? "Disk"
                                                : place == Place::Tmpfs ? "Tmpfs"
                                                                        : "Seconds") +
                                    Cases()[instance.param.index].name +
                                    ModeName(instance.param.mode) +
                                    (instance.param.showFiles ? "ShowFiles" : "");
                         });

// Every directory is read once where nothing changes, however many subdirectories it has;
// by the rule each is read once more after each of them.
TEST(ResumeReads, EachDirectoryIsReadOnceWhenNothingChanges)
{
    for (const bool show : {false, true}) {
        WalkRecord plain, resumed;
        {
            FixtureTree tree;
            plain = RunOnce(tree, Mode::NonStop, show, false, {});
        }
        {
            FixtureTree tree;
            resumed = RunOnce(tree, Mode::NonStop, show, true, {});
        }
        EXPECT_EQ(resumed.record, plain.record);
        EXPECT_EQ(plain.probe.Reads, 1u + 2 * kDirs);
        EXPECT_EQ(resumed.probe.Reads, 1u + kDirs);
        EXPECT_EQ(resumed.probe.Resumed, static_cast<unsigned>(kDirs));
    }
}

TEST(ResumeReads, AWideDirectoryIsReadOnce)
{
    constexpr int kWidth = 300;
    for (const bool resume : {false, true}) {
        FixtureTree tree;
        for (int i = 0; i < kWidth; ++i)
            tree.File("W/d" + std::to_string(i) + "/f.tmp");
        Age();
        ResetRunState();
        RecordingWindow window;
        window.patterns = {"*.tmp", "", "", ""};
        TWalkProbe probe;
        probe.Resume = resume;
        RunSearch(window, &probe);
        EXPECT_EQ(window.lines.size(), 1u + kWidth);
        EXPECT_EQ(probe.Reads, resume ? 2u + kWidth : 1u + 2 * (kWidth + 1));
    }
}

// A tree made just now is inside the margin: nothing can be proven of it, and the walk reads
// as the rule does.
TEST(ResumeReads, AFreshTreeIsListedAgainAfterEveryReturn)
{
    FixtureTree tree;
    const WalkRecord run = RunOnce(tree, Mode::NonStop, false, true, {}, false);
    EXPECT_EQ(run.probe.Resumed, 0u);
    EXPECT_EQ(run.probe.Reads, 1u + 2 * kDirs);
}

} // namespace
