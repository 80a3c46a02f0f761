// The walk that goes on with a parent's kept listing against the walk that lists the parent
// again after every return: on the same trees, changed the same way while the walk is below,
// both leave the same record and the same tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "blockingfs.h"
#include "fixture.h"
#include "recordingwindow.h"
#include "runstate.h"
#include "searchrun.h"
#include "unchanged.h"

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

// A mount namespace of the test's own, made once where the tests may mount: no one else's mount
// comes to it.
bool Isolated()
{
    static const bool isolated = MountUnavailable().empty() && EnterOwnMountNamespace().empty();
    return isolated;
}

// The tree bound onto itself in the test's own namespace, so that the mounts on the drive's
// mount are the test's alone: others' mounts come and go on the disk's, and the copies of them
// the namespace begins with still go when their mount points are removed outside it.
void OwnMount(const FixtureTree& tree, std::optional<ScopedMount>& own)
{
    if (!Isolated()) return;
    own.emplace("bind", tree.Root(), "", tree.Root());
    RemakeDriveTable();
}

// What is left: every path with its kind and mode, read by descriptor, as a deep tree's paths
// are longer than a path may be.
void Left(int dir, const std::string& prefix, std::map<std::string, std::string>& entries)
{
    for (const std::string& name : NamesIn(dir)) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string kind = S_ISLNK(st.st_mode)   ? "link"
                                 : S_ISDIR(st.st_mode) ? "dir"
                                                       : "file";
        entries[prefix + name] = kind + " " + std::to_string(st.st_mode & 07777);
        if (!S_ISDIR(st.st_mode)) continue;
        const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        Left(sub, prefix + name + "/", entries);
        close(sub);
    }
}

std::string TreeLeft(const FixtureTree& tree)
{
    std::map<std::string, std::string> entries;
    const int root = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root >= 0) {
        Left(root, "", entries);
        close(root);
    }
    std::string text;
    for (const auto& [path, what] : entries)
        text += path + " " + what + "\n";
    return text;
}

enum class Mode { NonStop, Yes, No, All };

struct WalkRecord {
    std::string record;             // every call a user could tell, the figures, the tree left
    std::vector<std::string> shown; // with the show-files flag on: the status texts, in order
    TWalkProbe probe;
};

using Mounts = std::vector<std::shared_ptr<void>>;
using Changes = std::map<std::string, std::function<void(FixtureTree&, RecordingWindow&, Mounts&)>>;

// Where the tree lies: the build's own folder, a tmpfs, an ext4 that keeps whole seconds, a
// loop image of each other file system the proof is admitted on, or an overlay.
enum class Place { Disk, Tmpfs, Seconds, Ext2, Ext3, Xfs, Btrfs, Overlay };

struct PlaceKind {
    Place place;
    const char* name;
    const char* loop = nullptr; // the type of its loop image
    const char* options = "";   // for the image's mkfs
    bool proves = true;         // a tree old enough is proven unchanged there
};

// Inodes of 256 bytes keep nanoseconds on ext2 and ext3 too (mkfs gives small images 128).
const std::vector<PlaceKind>& Places()
{
    static const std::vector<PlaceKind> places = {
        {Place::Disk, "Disk"},
        {Place::Tmpfs, "Tmpfs"},
        {Place::Seconds, "Seconds", "ext4", "-I 128", false},
        {Place::Ext2, "Ext2", "ext2", "-I 256"},
        {Place::Ext3, "Ext3", "ext3", "-I 256"},
        {Place::Xfs, "Xfs", "xfs"},
        {Place::Btrfs, "Btrfs", "btrfs"},
        {Place::Overlay, "Overlay", nullptr, "", false},
    };
    return places;
}

const PlaceKind& KindOf(Place place)
{
    for (const PlaceKind& kind : Places())
        if (kind.place == place) return kind;
    throw std::logic_error("unknown place");
}

// An overlay mounted over a tree just made: what the tree held is its lower layer (moved aside
// to root.lower), its upper layer a tmpfs (root.upper). P is copied up at once, so that the
// walk meets both a merged folder that has its upper half and one that has only its lower.
class OverlayOver {
public:
    explicit OverlayOver(const std::string& root) : root_(root), lower_(root + ".lower")
    {
        fs::rename(root_, lower_);
        fs::create_directory(root_);
        fs::create_directory(root_ + ".upper");
        upper_.emplace("tmpfs", root_ + ".upper", "size=8m");
        fs::create_directories(root_ + ".upper/u");
        fs::create_directories(root_ + ".upper/w");
        // The merged root is the upper layer's root: owned and searchable as the tree's was.
        struct stat st;
        if (stat(lower_.c_str(), &st) != 0 ||
            chown((root_ + ".upper/u").c_str(), st.st_uid, st.st_gid) != 0 ||
            chmod((root_ + ".upper/u").c_str(), st.st_mode & 07777) != 0)
            throw std::runtime_error("cannot give the upper layer the tree's root");
        // Renames of merged folders need redirect_dir, else the kernel refuses them.
        const std::string options = "lowerdir=" + lower_ + ",upperdir=" + root_ +
                                    ".upper/u,workdir=" + root_ + ".upper/w,redirect_dir=on";
        merged_.emplace("overlay", root_, options);
        if (fs::exists(root_ + "/P"))
            fs::permissions(root_ + "/P", fs::status(root_ + "/P").permissions());
    }
    ~OverlayOver()
    {
        merged_.reset();
        upper_.reset();
        std::error_code ignored;
        fs::remove(root_ + ".upper", ignored);
        fs::remove_all(lower_, ignored);
    }
    OverlayOver(const OverlayOver&) = delete;
    OverlayOver& operator=(const OverlayOver&) = delete;
    // Why no overlay mounts here, "" when one does: the kernel asks more of an overlay's mounter
    // than of a tmpfs's, such as the capability to override permissions.
    static std::string Unavailable()
    {
        static const std::string why = TrialMount([](const std::string& folder) {
            fs::create_directory(folder + "/tree");
            const OverlayOver overlay(folder + "/tree");
        });
        return why.empty() ? "" : "no overlay can be mounted here: " + why;
    }

private:
    std::string root_, lower_;
    std::optional<ScopedMount> upper_, merged_;
};

using MakeFn = void (*)(FixtureTree&);

// With the show-files flag on, the status texts go from the record to shown: a parent gone on
// with is not shown again, where the rule shows it again with every listing.
void TakeShown(WalkRecord& run)
{
    std::string rest;
    for (std::size_t at = 0; at < run.record.size();) {
        std::size_t end = run.record.find('\n', at);
        if (end == std::string::npos) end = run.record.size() - 1;
        const std::string line = run.record.substr(at, end + 1 - at);
        if (line.rfind("Status:", 0) == 0)
            run.shown.push_back(line.substr(7, line.size() - 8));
        else
            rest += line;
        at = end + 1;
    }
    run.record = rest;
}

// What the rule shows, less the passes over the parents it lists again: the texts are shown in
// the rule's order, and one the rule shows but this walk does not names a folder entered, whose
// pass showed what lies in it.
void ExpectShownOnce(const std::vector<std::string>& resumed, const std::vector<std::string>& rule)
{
    std::size_t matched = 0;
    for (const std::string& text : rule)
        if (matched < resumed.size() && resumed[matched] == text) ++matched;
    EXPECT_EQ(matched, resumed.size())
        << "shown out of the rule's order: " << (matched < resumed.size() ? resumed[matched] : "");
    const std::set<std::string> shown(resumed.begin(), resumed.end());
    for (const std::string& text : rule) {
        if (shown.count(text)) continue;
        const auto inside = shown.lower_bound(text + "\\");
        EXPECT_TRUE(inside != shown.end() && inside->rfind(text + "\\", 0) == 0)
            << text << " is not shown";
    }
}

// One run on a fresh tree, with changes made as the walk enters the directories named.
WalkRecord RunOnce(FixtureTree& tree, Mode mode, bool showFiles, bool resume,
                   const Changes& changes, bool age = true, bool unprivileged = false,
                   const std::function<void(FixtureTree&)>& make = MakeTree,
                   bool watchAtOnce = false,
                   const std::function<void(FixtureTree&, std::size_t depth)>& beforeWatch = {})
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
    make(tree);
    if (unprivileged) {
        tree.Dir("P/C/U");
        tree.File("P/C/U/u.tmp");
        tree.Chmod("P/C/U", 0311);
        tree.Chmod("", 0755);
    }
    if (age) Age();
    WalkRecord run;
    run.probe.Resume = resume;
    run.probe.KeepPath = resume;
    run.probe.WatchAtOnce = watchAtOnce;
    if (beforeWatch) run.probe.BeforeWatch = [&](std::size_t depth) { beforeWatch(tree, depth); };
    Mounts mounts;
    bool shownAny = showFiles;
    run.probe.OnEnter = [&](const AnsiString& curPath) {
        if (const auto change = changes.find(curPath); change != changes.end())
            change->second(tree, window, mounts);
        shownAny = shownAny || window.showFiles;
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
        if (shownAny) TakeShown(run);
        return run;
    }
    RunSearch(window, &run.probe);
    mounts.clear();
    for (const std::string& call : window.calls)
        run.record += call + "\n";
    run.record += "found " + std::to_string(FoundCount) + " deleted " +
                  std::to_string(DeletedCount) + "\n" + TreeLeft(tree);
    if (shownAny) TakeShown(run);
    return run;
}

struct Case {
    const char* name;
    Changes changes;
    bool root = false;         // mounts
    bool unprivileged = false; // permissions must mean something
    MakeFn make = MakeTree;
    const char* shows = nullptr;              // what the rule's record shows of the change
    std::optional<Place> only = std::nullopt; // made of what only this place has
};

// The unprivileged walk may change the mode of these.
constexpr uid_t kNobody = 65534;
void MakeTreeOwningP(FixtureTree& tree)
{
    MakeTree(tree);
    EXPECT_EQ(chown(tree.Host("P").c_str(), kNobody, kNobody), 0);
}
void MakeTreeOwningTheRoot(FixtureTree& tree)
{
    MakeTree(tree);
    EXPECT_EQ(chown(tree.Root().c_str(), kNobody, kNobody), 0);
}

void Rename(FixtureTree& tree, const char* from, const char* to)
{
    fs::rename(tree.Host(from), tree.Host(to));
}

// The folder moved aside and a link to it in its place.
void ReplaceByALink(FixtureTree& tree, const std::string& folder)
{
    Rename(tree, folder.c_str(), (folder + ".old").c_str());
    tree.Link(folder, tree.Host(folder + ".old"));
}

// A file put in the lower layer of the overlay over tree, behind the overlay's back.
void LowerFile(const FixtureTree& tree, const std::string& rel)
{
    std::ofstream out(tree.Root() + ".lower/" + rel);
    EXPECT_TRUE(out.good()) << rel;
}

void Btrfs(const std::string& args)
{
    EXPECT_EQ(std::system(("btrfs -q " + args + " >/dev/null").c_str()), 0) << args;
}

// The tree with a subvolume P/V (v.tmp, W (w.tmp)), another device to stat than its parent.
void MakeTreeWithASubvolume(FixtureTree& tree)
{
    MakeTree(tree);
    Btrfs("subvolume create '" + tree.Host("P/V") + "'");
    tree.File("P/V/v.tmp");
    tree.File("P/V/W/w.tmp");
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
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { ReplaceByALink(t, "P/C"); }}}},
        {"GrandparentRenamed",
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { Rename(t, "P", "P2"); }}}},
        {"GrandparentReplacedByALink",
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { ReplaceByALink(t, "P"); }}}},
        {"GrandparentRenamedAndBack",
         {{"\\P\\C\\D",
           [](FixtureTree& t, W&, Mounts&) {
               Rename(t, "P", "P2");
               Rename(t, "P2", "P");
           }}}},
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
        {"TmpfsMountedOverTheGrandparent",
         {{"\\P\\C\\D",
           [](FixtureTree& t, W&, Mounts& m) {
               m.push_back(std::make_unique<ScopedMount>("tmpfs", t.Host("P"), "size=1m"));
           }}},
         true},
        {"UnreadableFolder", {}, false, true},
        {"GrandparentMadeUnsearchable",
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { t.Chmod("P", 0600); }}},
         false,
         true,
         MakeTreeOwningP,
         "Search ended at T:\\P\\C"},
        {"RootMadeUnsearchable",
         {{"\\P\\C\\D", [](FixtureTree& t, W&, Mounts&) { t.Chmod("", 0600); }}},
         false,
         true,
         MakeTreeOwningTheRoot,
         "Search ended at T:\\P\\C"},
        // A merged folder that has its upper half shows that half's change time, which a change
        // of its lower half leaves alone; one that has only a lower half shows the lower's.
        {"ChangedInTheLowerLayer",
         {{"\\P\\C", [](FixtureTree& t, W&, Mounts&) { LowerFile(t, "P/n.tmp"); }},
          {"\\Q\\S", [](FixtureTree& t, W&, Mounts&) { LowerFile(t, "Q/n.tmp"); }}},
         true,
         false,
         MakeTree,
         "T:\\P\\n.tmp",
         Place::Overlay},
        {"SubvolumeMadeInTheParent",
         {{"\\P\\C",
           [](FixtureTree& t, W&, Mounts&) {
               Btrfs("subvolume create '" + t.Host("P/N") + "'");
               t.File("P/N/n.tmp");
           }}},
         true,
         false,
         MakeTree,
         "T:\\P\\N\\n.tmp",
         Place::Btrfs},
        {"SnapshotMadeInTheParent",
         {{"\\P\\C",
           [](FixtureTree& t, W&, Mounts&) {
               Btrfs("subvolume snapshot '" + t.Root() + "' '" + t.Host("P/B") + "'");
           }}},
         true,
         false,
         MakeTree,
         "T:\\P\\B\\r.tmp",
         Place::Btrfs},
        {"SubvolumeNotReachedDeleted",
         {{"\\P\\C",
           [](FixtureTree& t, W&, Mounts&) { Btrfs("subvolume delete '" + t.Host("P/V") + "'"); }}},
         true,
         false,
         MakeTreeWithASubvolume,
         nullptr,
         Place::Btrfs},
        {"FileAddedInASubvolume",
         {{"\\P\\V\\W", [](FixtureTree& t, W&, Mounts&) { t.File("P/V/n.tmp"); }}},
         true,
         false,
         MakeTreeWithASubvolume,
         "T:\\P\\V\\n.tmp",
         Place::Btrfs},
    };
    return cases;
}

struct Params {
    std::size_t index;
    Mode mode;
    bool showFiles;
    Place place;
    bool watched; // the directories above are watched from their first proof, else (so small a
                  // walk) never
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
    const PlaceKind& kind = KindOf(GetParam().place);
    const Place place = kind.place;
    if (const std::string why = c.root || place != Place::Disk ? MountUnavailable() : "";
        !why.empty())
        GTEST_SKIP() << why;
    if (kind.loop) {
        if (const std::string why = ScopedLoopImage::Unavailable(kind.loop); !why.empty())
            GTEST_SKIP() << why;
    }
    if (place == Place::Btrfs && std::system("command -v btrfs >/dev/null") != 0)
        GTEST_SKIP() << "no btrfs command (btrfs-progs, scripts/deps.sh)";
    // The mounts are made in a mount namespace of the test's own.
    const bool isolated = Isolated();
    if (place == Place::Overlay && !isolated) GTEST_SKIP() << "no mount namespace of its own";
    if (const std::string why = place == Place::Overlay ? OverlayOver::Unavailable() : "";
        !why.empty())
        GTEST_SKIP() << why;
    // On seconds the tree is too young for any proof: there every parent is listed again,
    // however alike its change times look.
    const bool age = place != Place::Seconds;
    const auto run = [&](bool resume) {
        FixtureTree tree;
        std::optional<ScopedMount> tmpfs;
        std::optional<ScopedLoopImage> image;
        std::optional<OverlayOver> overlay;
        if (place == Place::Tmpfs) tmpfs.emplace("tmpfs", tree.Root(), "size=8m");
        if (kind.loop) image.emplace(kind.loop, tree.Root() + ".img", tree.Root(), kind.options);
        // The drive is the volume now mounted there, as a table made after the mount says.
        if (place != Place::Disk) RemakeDriveTable();
        const auto make = [&](FixtureTree& t) {
            c.make(t);
            if (place != Place::Overlay) return;
            overlay.emplace(t.Root());
            RemakeDriveTable();
        };
        return RunOnce(tree, mode, show, resume, c.changes, age, c.unprivileged, make,
                       GetParam().watched);
    };
    const WalkRecord plain = run(false);
    const WalkRecord resumed = run(true);
    EXPECT_EQ(resumed.record, plain.record);
    EXPECT_EQ(plain.record.find("(child failed)"), std::string::npos) << plain.record;
    if (c.shows && RunningAsRoot()) {
        EXPECT_NE(plain.record.find(c.shows), std::string::npos) << plain.record;
    }
    // Each entry is shown when it is reached, and again where its folder is listed again; the
    // flag switched between shows whatever the rule's passes met while it was on.
    if (show && std::string(c.name) != "ShowFilesSwitched")
        ExpectShownOnce(resumed.shown, plain.shown);
    EXPECT_EQ(plain.probe.Resumed, 0u);
    if (!age || !kind.proves) {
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
    for (const PlaceKind& kind : Places())
        for (std::size_t i = 0; i < Cases().size(); ++i)
            for (Mode mode : {Mode::NonStop, Mode::Yes, Mode::No, Mode::All})
                for (bool show : {false, true})
                    // Where nothing resumes, nothing is watched either.
                    for (bool watched : {false, true})
                        if ((!watched || kind.place != Place::Seconds) &&
                            (!Cases()[i].only || *Cases()[i].only == kind.place))
                            params.push_back({i, mode, show, kind.place, watched});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Changes, ResumeTest, ::testing::ValuesIn(AllParams()),
                         [](const auto& instance) {
                             return std::string(KindOf(instance.param.place).name) +
                                    Cases()[instance.param.index].name +
                                    ModeName(instance.param.mode) +
                                    (instance.param.showFiles ? "ShowFiles" : "") +
                                    (instance.param.watched ? "Watched" : "");
                         });

// Every directory is read once where nothing changes, however many subdirectories it has;
// by the rule each is read once more after each of them.
// The directories gone back to are not opened again either.
TEST(ResumeReads, EachDirectoryIsReadOnceWhenNothingChanges)
{
    // Before any tree: a namespace entered after a drive was pinned changes every mount id, and
    // the drive reads as mounted again (in a chroot the namespace comes, but not as private).
    Isolated();
    for (const bool show : {false, true})
        for (const bool watched : {false, true}) {
            WalkRecord plain, resumed;
            {
                FixtureTree tree;
                std::optional<ScopedMount> own;
                OwnMount(tree, own);
                plain = RunOnce(tree, Mode::NonStop, show, false, {});
            }
            {
                FixtureTree tree;
                std::optional<ScopedMount> own;
                OwnMount(tree, own);
                resumed =
                    RunOnce(tree, Mode::NonStop, show, true, {}, true, false, MakeTree, watched);
            }
            EXPECT_EQ(resumed.record, plain.record);
            EXPECT_EQ(plain.probe.Reads, 1u + 2 * kDirs);
            EXPECT_EQ(resumed.probe.Reads, 1u + kDirs);
            EXPECT_EQ(resumed.probe.Resumed, static_cast<unsigned>(kDirs));
            EXPECT_EQ(resumed.probe.Reopened, 0u);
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

// A file system outside the list of those whose change times prove anything: the tests' own
// FUSE file system, whose change times never move, and where a file comes behind the kernel's
// back. Every directory is listed again after every return, and the file put after the resume
// point is found.
TEST(ResumeReads, OnAFileSystemWhoseChangeTimesProveNothingEveryDirectoryIsListedAgain)
{
    if (const std::string why = BlockingFs::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    WalkRecord runs[2];
    for (const bool resume : {false, true}) {
        BlockingFs fs;
        for (const char* file : {"P/A/a.txt", "P/a.tmp", "P/C/c.tmp", "P/m.tmp", "r.tmp"})
            fs.File(file);
        SetDrives({{'t', fs.Root(), ""}});
        Age();
        ResetRunState();
        RecordingWindow window;
        window.patterns = {"*.tmp", "", "", ""};
        TWalkProbe& probe = runs[resume].probe;
        probe.Resume = resume;
        probe.KeepPath = resume;
        probe.OnEnter = [&](const AnsiString& curPath) {
            if (curPath == "\\P\\C") fs.File("P/n.tmp");
        };
        RunSearch(window, &probe);
        for (const std::string& call : window.calls)
            runs[resume].record += call + "\n";
        ResetDrives();
    }
    EXPECT_EQ(runs[1].record, runs[0].record);
    EXPECT_NE(runs[0].record.find("T:\\P\\n.tmp"), std::string::npos) << runs[0].record;
    EXPECT_EQ(runs[1].probe.Resumed, 0u);
    EXPECT_EQ(runs[1].probe.Reads, runs[0].probe.Reads);
}

// The real clock a second behind, as after the clock was stepped back.
timespec SteppedBack()
{
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    real.tv_sec -= 1;
    return real;
}

// A clock stepped back proves nothing read before the step; what is read after it is too young
// for a proof by the clock it reads. So every directory is listed again at every return.
TEST(ResumeReads, AClockSteppedBackProvesNothing)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    struct Restore {
        ~Restore() { platform_detail::SetRealClock(nullptr); }
    } restore;
    const auto run = [](bool resume, bool step) {
        FixtureTree tree;
        const ScopedMount tmpfs("tmpfs", tree.Root(), "size=8m");
        RemakeDriveTable();
        Changes changes;
        if (step)
            changes["\\P"] = [](FixtureTree&, RecordingWindow&, Mounts&) {
                platform_detail::SetRealClock(SteppedBack);
            };
        WalkRecord record = RunOnce(tree, Mode::NonStop, false, resume, changes);
        platform_detail::SetRealClock(nullptr);
        return record;
    };
    EXPECT_GT(run(true, false).probe.Resumed, 0u) << "the walk resumes where the clock holds";
    const WalkRecord plain = run(false, true);
    const WalkRecord stepped = run(true, true);
    EXPECT_EQ(stepped.record, plain.record);
    EXPECT_EQ(stepped.probe.Resumed, 0u);
    EXPECT_EQ(stepped.probe.Reads, plain.probe.Reads);
}

// A directory above renamed in the moment between its proof and its watch: the proof made once
// the watch is on sees it, and the walk does not go on in a folder its path no longer names.
TEST(ResumeWatch, ADirectoryRenamedJustBeforeItsWatchIsSeen)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    bool renamed = false;
    const auto run = [&](bool resume) {
        FixtureTree tree;
        const ScopedMount tmpfs("tmpfs", tree.Root(), "size=8m");
        RemakeDriveTable();
        const auto rename = [&](FixtureTree& t) {
            Rename(t, "P", "P2");
            renamed = true;
        };
        Changes changes;
        if (!resume)
            changes["\\P\\C\\B"] = [&](FixtureTree& t, RecordingWindow&, Mounts&) { rename(t); };
        // P is first proven at the return to P\C, after B.
        return RunOnce(tree, Mode::NonStop, false, resume, changes, true, false, MakeTree, true,
                       [&](FixtureTree& t, std::size_t depth) {
                           if (depth == 1 && !renamed) rename(t);
                       });
    };
    const WalkRecord plain = run(false);
    ASSERT_TRUE(renamed);
    renamed = false;
    const WalkRecord resumed = run(true);
    ASSERT_TRUE(renamed) << "P was never watched";
    EXPECT_EQ(resumed.record, plain.record);
    EXPECT_NE(plain.record.find("Search ended at T:\\P\\C"), std::string::npos) << plain.record;
}

// A chain of 48 directories of 200-byte names, a file in each: its path is three stretches of
// what one resolution takes (levels 0 to 19, 20 to 39, 40 to 47).
constexpr int kDeep = 48;

std::string DeepName(int level)
{
    char number[8];
    std::snprintf(number, sizeof number, "d%02d", level);
    return number + std::string(197, 'x');
}

// The walk's path of a level.
std::string DeepKey(int level)
{
    std::string key;
    for (int i = 0; i <= level; ++i)
        key += "\\" + DeepName(i);
    return key;
}

// The directory at a level (-1 the root), opened one component at a time.
int OpenLevel(const FixtureTree& tree, int level)
{
    int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i <= level && fd >= 0; ++i) {
        const int next = openat(fd, DeepName(i).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd < 0) throw std::runtime_error("cannot open level " + std::to_string(level));
    return fd;
}

void MakeDeepTree(FixtureTree& tree)
{
    tree.File("r.tmp");
    for (int level = 0; level < kDeep; ++level) {
        const int up = OpenLevel(tree, level - 1);
        mkdirat(up, DeepName(level).c_str(), 0755);
        close(up);
        const int dir = OpenLevel(tree, level);
        close(openat(dir, "f.tmp", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        close(dir);
    }
}

void DeepRename(FixtureTree& tree, int level, const std::string& to)
{
    const int up = OpenLevel(tree, level - 1);
    const std::string from = to.empty() ? DeepName(level) + "r" : DeepName(level);
    renameat(up, from.c_str(), up, (to.empty() ? DeepName(level) : to).c_str());
    close(up);
}

// A tmpfs over a directory of the chain, mounted and unmounted through descriptors.
class DeepMount {
public:
    DeepMount(const FixtureTree& tree, int level)
        : up_(OpenLevel(tree, level - 1)), name_(DeepName(level))
    {
        const int dir = openat(up_, name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string target = "/proc/self/fd/" + std::to_string(dir);
        if (mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m") != 0)
            ADD_FAILURE() << "cannot mount over level " << level;
        close(dir);
    }
    ~DeepMount()
    {
        const int top = openat(up_, name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        umount2(("/proc/self/fd/" + std::to_string(top)).c_str(), MNT_DETACH);
        close(top);
        close(up_);
    }
    DeepMount(const DeepMount&) = delete;
    DeepMount& operator=(const DeepMount&) = delete;

private:
    int up_;
    std::string name_;
};

struct DeepCase {
    const char* name;
    Changes changes;
    bool reported = false; // only a watch or the mount table can tell the walk of the change
    bool root = false;
    bool unseen = false; // nothing the walk must see: one resolution of the whole path
};

// A folder beside the drive with a tmpfs of its own: a mount made on it is elsewhere, on no
// file system of the drive.
struct Elsewhere {
    explicit Elsewhere(const std::string& folder) : dir(folder)
    {
        fs::create_directory(dir);
        base.emplace("tmpfs", dir, "size=1m");
        fs::create_directory(dir + "/x");
    }
    ~Elsewhere()
    {
        base.reset();
        fs::remove_all(dir);
    }
    Elsewhere(const Elsewhere&) = delete;
    Elsewhere& operator=(const Elsewhere&) = delete;
    std::string dir;
    std::optional<ScopedMount> base;
};

// The changes are made while the walk is at level 46, below the first two stretches.
const std::vector<DeepCase>& DeepCases()
{
    using W = RecordingWindow;
    const std::string at = DeepKey(kDeep - 2);
    static const std::vector<DeepCase> cases = {
        {"NoChange", {}, false, false, true},
        // Taken out of its parent while the walk is in it: the way back up is not through it.
        {"LastMovedToTheRoot",
         {{DeepKey(kDeep - 1),
           [](FixtureTree& t, W&, Mounts&) {
               const int up = OpenLevel(t, kDeep - 2);
               const int root = OpenLevel(t, -1);
               EXPECT_EQ(renameat(up, DeepName(kDeep - 1).c_str(), root, "moved"), 0);
               close(root);
               close(up);
           }}},
         true},
        {"TmpfsMountedElsewhere",
         {{DeepKey(0),
           [](FixtureTree& t, W&, Mounts& m) {
               m.push_back(std::make_shared<Elsewhere>(t.Root() + ".elsewhere"));
           }},
          {at,
           [](FixtureTree& t, W&, Mounts& m) {
               m.push_back(
                   std::make_shared<ScopedMount>("tmpfs", t.Root() + ".elsewhere/x", "size=1m"));
           }}},
         false,
         true,
         true},
        {"RenamedInTheSecondStretch",
         {{at, [](FixtureTree& t, W&, Mounts&) { DeepRename(t, 22, DeepName(22) + "r"); }}},
         true},
        {"ReplacedByALinkInTheSecondStretch",
         {{at,
           [](FixtureTree& t, W&, Mounts&) {
               DeepRename(t, 22, DeepName(22) + "r");
               const int up = OpenLevel(t, 21);
               EXPECT_EQ(symlinkat((DeepName(22) + "r").c_str(), up, DeepName(22).c_str()), 0);
               close(up);
           }}},
         true},
        {"TheSecondStretchsLastRenamed",
         {{at, [](FixtureTree& t, W&, Mounts&) { DeepRename(t, 39, DeepName(39) + "r"); }}},
         true},
        {"RenamedAndBack",
         {{at,
           [](FixtureTree& t, W&, Mounts&) {
               DeepRename(t, 22, DeepName(22) + "r");
               DeepRename(t, 22, "");
           }}}},
        {"RenamedInTheHead",
         {{at, [](FixtureTree& t, W&, Mounts&) { DeepRename(t, 5, DeepName(5) + "r"); }}}},
        {"CurrentRenamed",
         {{at, [](FixtureTree& t, W&, Mounts&) { DeepRename(t, 46, DeepName(46) + "r"); }}}},
        {"TmpfsMountedInTheSecondStretch",
         {{at,
           [](FixtureTree& t, W&, Mounts& m) { m.push_back(std::make_shared<DeepMount>(t, 22)); }}},
         true,
         true},
    };
    return cases;
}

struct DeepParams {
    std::size_t index;
    Mode mode;
    bool showFiles;
    Place place;
};

class DeepResumeTest : public ::testing::TestWithParam<DeepParams> {};

// Beyond the path limit the walk opens each directory from a kept one; the rule resolves the
// whole path from the root for every listing. Both leave the same record.
TEST_P(DeepResumeTest, LeavesTheRecordOfTheRule)
{
    const DeepCase& c = DeepCases()[GetParam().index];
    const Place place = GetParam().place;
    // In a mount namespace of its own, no one else's mount comes to the walk's mount table.
    const bool isolated = Isolated();
    if (const std::string why = c.root || place != Place::Disk ? MountUnavailable() : "";
        !why.empty())
        GTEST_SKIP() << why;
    const auto run = [&](bool resume) {
        FixtureTree tree;
        std::optional<ScopedMount> own;
        if (place == Place::Tmpfs) own.emplace("tmpfs", tree.Root(), "size=8m");
        if (place == Place::Tmpfs) RemakeDriveTable();
        if (place == Place::Disk) OwnMount(tree, own);
        return RunOnce(tree, GetParam().mode, GetParam().showFiles, resume, c.changes, true, false,
                       MakeDeepTree);
    };
    const WalkRecord plain = run(false);
    const WalkRecord resumed = run(true);
    EXPECT_EQ(resumed.record, plain.record);
    ExpectShownOnce(resumed.shown, plain.shown);
    EXPECT_NE(plain.record.find(DeepKey(kDeep - 1)), std::string::npos);
    EXPECT_EQ(plain.probe.Rebuilt, 0u);
    // One resolution of the whole path where nothing changes, however deep the walk goes; a
    // mount made meanwhile by anyone (another test) on the drive's file system costs one more.
    if (c.unseen) {
        if (isolated) {
            EXPECT_EQ(resumed.probe.Rebuilt, 1u);
        } else {
            EXPECT_LT(resumed.probe.Rebuilt, 28u);
        }
    }
    if (c.reported) {
        EXPECT_GE(resumed.probe.Rebuilt, 2u);
    }
}

std::vector<DeepParams> AllDeepParams()
{
    std::vector<DeepParams> params;
    for (Place place : {Place::Disk, Place::Tmpfs})
        for (std::size_t i = 0; i < DeepCases().size(); ++i)
            for (Mode mode : {Mode::NonStop, Mode::Yes, Mode::No, Mode::All})
                for (bool show : {false, true})
                    params.push_back({i, mode, show, place});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Changes, DeepResumeTest, ::testing::ValuesIn(AllDeepParams()),
                         [](const auto& instance) {
                             return std::string(instance.param.place == Place::Disk ? "Disk"
                                                                                    : "Tmpfs") +
                                    DeepCases()[instance.param.index].name +
                                    ModeName(instance.param.mode) +
                                    (instance.param.showFiles ? "ShowFiles" : "");
                         });

// A directory renamed away, and another made under its name, between its opening from the
// directory above and its watch: the walk lists what the name names after that, never the
// directory it opened; nothing is asked about under a name that no longer leads to it.
TEST(DeepResumeTestOpenedFromAbove, ADirectoryRenamedAsItIsOpenedIsNotTakenForItsName)
{
    if (const std::string why = MountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree tree;
    // On a tmpfs, whose change times prove the walk's path, whatever the build folder lies on.
    ScopedMount tmpfs("tmpfs", tree.Root(), "size=8m");
    RemakeDriveTable();
    MakeDeepTree(tree);
    Age();
    ResetRunState();
    RecordingWindow window;
    window.patterns = {"*.tmp", "", "", ""};
    window.prompt = true;
    window.answerWith = [](const AnsiString&, TMsgDlgButtons) { return mrYes; };
    constexpr int kLevel = kDeep - 3;
    int opened = 0;
    TWalkProbe probe;
    probe.OnOpened = [&](const AnsiString& curPath) {
        ++opened;
        if (curPath != DeepKey(kLevel)) return;
        DeepRename(tree, kLevel, DeepName(kLevel) + "r");
        const int up = OpenLevel(tree, kLevel - 1);
        EXPECT_EQ(mkdirat(up, DeepName(kLevel).c_str(), 0755), 0);
        const int made = OpenLevel(tree, kLevel);
        close(openat(made, "new.tmp", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        close(made);
        close(up);
    };
    RunSearch(window, &probe);
    EXPECT_GT(opened, kLevel - 20);
    const std::string made = "Delete: T:" + DeepKey(kLevel) + "\\new.tmp";
    EXPECT_NE(std::find(window.questions.begin(), window.questions.end(), made),
              window.questions.end());
    const std::string below = "Delete: T:" + DeepKey(kLevel) + "\\";
    for (const AnsiString& question : window.questions)
        if (question.rfind(below, 0) == 0) {
            EXPECT_EQ(question, made);
        }
    EXPECT_EQ(DeletedCount, static_cast<int>(window.questions.size()));
    EXPECT_EQ(window.messages.size(), 1u); // the start message alone: no deletion failed
}

// What the walk tells in its list when a change is made at a question, against the rule on
// the same tree: a line for a folder left unsearched, only where the rule's walk left one.
struct QuestionCase {
    const char* name;
    std::vector<const char*> files;
    const char* question; // the question at which the change is made
    void (*change)(FixtureTree&);
    int answer;
    bool resumes; // the walk goes on with a kept listing before it ends
};

const std::vector<QuestionCase>& QuestionCases()
{
    static const std::vector<QuestionCase> cases = {
        // Cancel ends the walk where the rule's pass ends: after one return, whatever the
        // folders above can still give.
        {"CancelledBelowAFolderMadeUnreadable",
         {"A/B/C/c.tmp", "A/B/0.txt", "z.tmp"},
         "Delete: T:\\A\\B\\C\\c.tmp",
         [](FixtureTree& t) { t.Chmod("A", 0311); },
         mrCancel,
         true},
        // Nothing is left to search in a root emptied under the walk.
        {"RootEmptied",
         {"A/a.tmp"},
         "Delete: T:\\A\\a.tmp",
         [](FixtureTree& t) { fs::remove_all(t.Host("A")); },
         mrNo,
         false},
    };
    return cases;
}

class QuestionChangeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(QuestionChangeTest, TellsNoFolderTheRuleSearched)
{
    const QuestionCase& c = QuestionCases()[GetParam()];
    if (!RunningAsRoot()) GTEST_SKIP() << "giving the tree to an unprivileged walk needs root";
    const auto run = [&](bool resume) {
        FixtureTree tree;
        for (const char* file : c.files)
            tree.File(file);
        tree.Chmod("", 0755);
        for (const auto& entry : fs::recursive_directory_iterator(tree.Root()))
            EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(chown(tree.Root().c_str(), kNobody, kNobody), 0);
        Age();
        return Unprivileged([&] {
            ResetRunState();
            RecordingWindow window;
            window.patterns = {"*.tmp", "", "", ""};
            window.prompt = true;
            window.answerWith = [&](const AnsiString& text, TMsgDlgButtons) {
                if (text != c.question) return mrNo;
                c.change(tree);
                return c.answer;
            };
            TWalkProbe probe;
            probe.Resume = resume;
            probe.KeepPath = resume;
            RunSearch(window, &probe);
            std::string text;
            for (const std::string& call : window.calls)
                text += call + "\n";
            return text + "resumed " + std::to_string(probe.Resumed > 0) + "\n";
        });
    };
    const std::string plain = run(false);
    const std::string resumed = run(true);
    EXPECT_NE(plain.find("Ask:" + std::string(c.question)), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Search ended at"), std::string::npos) << plain;
    EXPECT_EQ(resumed.find("Search ended at"), std::string::npos) << resumed;
    const std::string ruleOf = plain.substr(0, plain.rfind("resumed "));
    EXPECT_EQ(resumed.substr(0, resumed.rfind("resumed ")), ruleOf);
    EXPECT_EQ(resumed.substr(resumed.rfind("resumed ")), c.resumes ? "resumed 1\n" : "resumed 0\n");
}

INSTANTIATE_TEST_SUITE_P(Answers, QuestionChangeTest,
                         ::testing::Range<std::size_t>(0, QuestionCases().size()),
                         [](const auto& instance) { return QuestionCases()[instance.param].name; });

} // namespace
