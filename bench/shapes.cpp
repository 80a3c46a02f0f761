// The trees of real shapes beside today's: find, the floors and the program on each in the same
// run, each run of the program stopped at the time budget, and the judgements.
#include "shapes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "press.h"
#include "report.h"
#include "runs.h"

namespace bench {

namespace {

// show files off: at most 1.0 x find, 2 on the chain of 10,000 levels (whose time per level is
// judged against that of 1,000 too), 0.9 on the reference tree, 1.5 on the one directories of
// 10,000 and 100,000, 3 on the photos through FUSE and sshfs, where no
// folder is proven unchanged and the rule lists each parent again; show files on: 1.3 on the
// reference tree and the clones, 1.5 on the other trees of real shapes, 2 on the one directory of
// 100,000; /usr printed only.
const Shape Shapes[] = {
    {"reference", 'r', 0.9, 1.3, false, 5, 0, 0},
    {"wide", 'w', 1.0, 0, true, 1, 0, 0},
    {"memory", 'm', 1.0, -1, false, 2, 0, 0},
    {"million", 'n', 1.0, -1, false, 1, 0, 0},
    {"node_modules", 'j', 1.0, 1.5, true, 3, 0, 0},
    {"photos", 'p', 1.0, 1.5, true, 3, 0, 0},
    {"docs", 'o', 1.0, 1.5, true, 3, 0, 0},
    {"cache", 'c', 1.0, 0, true, 3, 0, 0},
    {"clones", 's', 1.0, 1.3, false, 3, 0, 0},
    {"tenk", 't', 1.5, 1.5, false, 3, 0, 0},
    // Every entry shown on every pass over the one directory of 100,000: about 5e9 passes,
    // minutes, which the read count waits for.
    {"hundredk", 'h', 1.5, 2.0, true, 1, 0, 900},
    {"deep1k", 'e', 0, -1, false, 2, 1000, 0},
    {"deep10k", 'k', 2.0, -1, false, 1, 10000, 0},
    {"usr", 'u', 0, 0, false, 2, 0, 0},
    // The photos tree mounted by bench/mounts: bindfs, and sshfs over the loopback. Every call
    // there waits for the daemon's threads to be scheduled, and a run's time swings with the
    // machine's load: the best of three, for the program as for find (one over 3 s is not
    // run again).
    {"photos-fuse", 'f', 3.0, 0, false, 3, 0, 0},
    {"photos-sshfs", 'g', 3.0, 0, false, 3, 0, 0},
};

bool IsUsr(const Shape& shape) { return shape.name == std::string("usr"); }

// The file systems on which a directory's change time moves with every change of its entries:
// there alone can a walk prove a parent unchanged, and not read it again.
const char* ProvableFileSystem(const std::string& dir)
{
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0) return nullptr;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    default: return nullptr;
    }
}

std::string Seconds(double s) { return Fmt("%g s", s); }

// A run's time against find's, or what became of it.
std::string Told(const ProgramTime& t, double find)
{
    if (t.over) return "over budget, > " + Seconds(Opt.budgetS);
    if (t.ms < 0) return "no run went as a run should";
    return Fmt("%.1f ms = %.2f x find", t.ms, t.ms / find);
}

// The floors and find beside a figure.
std::string Beside(const ShapeRow& row, double budgetS)
{
    const double find = row.find.best;
    std::string relisting = row.relisting.over ? "over budget, > " + Seconds(budgetS)
                                               : Fmt("%.1f ms = %.2f x find", row.relisting.ms,
                                                     row.relisting.ms / find);
    const std::string bfs =
        row.bfs.best < 0 ? std::string("bfs not installed")
                         : Fmt("bfs %.1f ms = %.2f x find", row.bfs.best, row.bfs.best / find);
    return Fmt("find %.1f ms, %s, one-listing floor %.1f ms = %.2f x find, re-listing floor %s",
               find, bfs.c_str(), row.one.ms, row.one.ms / find, relisting.c_str());
}

constexpr double kNotRepeatedMs = 3000;

// The best of runs runs of the program, each stopped by an Escape at the budget; one over the
// budget ends the series. Each run follows one of find, whose best is kept in row: on this
// machine a run is now and then slower by a fifth for a while, and find then is too.
ProgramTime BestRun(ShapeRow& row, const std::string& dir, bool showFiles, long long expectedLines)
{
    const Shape& shape = *row.shape;
    ProgramTime best;
    const std::string what =
        std::string(shape.name) + (showFiles ? ", show files on" : ", show files off");
    for (int i = 0; i < shape.runs; ++i) {
        TimeFindAgain(dir, row.find);
        EscapePress guard(Opt.budgetS * 1000, EscapePress::Posted);
        const Run run = Search(shape.drive, showFiles, &guard);
        if (!run.completed && guard.pressed) {
            CheckRun(run, what, -1, false);
            best.over = true;
            best.ms = run.ms;
            return best;
        }
        if (!CheckRun(run, what, expectedLines, true)) continue;
        if (best.ms < 0 || run.ms < best.ms) best.ms = run.ms;
        // A run this long is not shaken by the noise that more runs would take out.
        if (run.ms > kNotRepeatedMs) break;
    }
    return best;
}

void Judge(const ShapeRow& row, bool showFiles, double target)
{
    const ProgramTime& t = showFiles ? row.on : row.off;
    const std::string name =
        std::string(row.shape->name) + (showFiles ? ", show files on" : ", show files off");
    const std::string value = Told(t, row.find.best) + "; " + Beside(row, Opt.budgetS);
    if (target > 0)
        Line(name, value, Fmt("at most %.2g x find", target),
             !t.over && t.ms >= 0 && t.ms <= target * row.find.best);
    else
        Line(name, value, "", true);
}

double ReadsBudget(const Shape& shape)
{
    return shape.readsBudgetS > 0 ? shape.readsBudgetS : Opt.budgetS;
}

void JudgeReads(ShapeRow& row, const std::string& dir)
{
    const ReadTally& r = row.reads;
    const std::string name = std::string(row.shape->name) + ", show files on, directory reads";
    if (!r.calls) {
        Problem(name + ": the program's listings were not seen (getdents64 not called here)");
        return;
    }
    std::string value;
    if (r.twice)
        value = Fmt("%s read a second time after %lld reads of %lld directories; the run was "
                    "stopped there",
                    r.first.c_str(), r.reads, r.dirs);
    else if (row.readsOver)
        value = Fmt("%lld reads of %lld directories, none twice, when the run was stopped at the "
                    "budget (%s)",
                    r.reads, r.dirs, Seconds(ReadsBudget(*row.shape)).c_str());
    else
        value = Fmt("%lld reads of %lld directories, none read twice, in %.1f ms", r.reads, r.dirs,
                    row.readsMs);
    const long long dirs = row.one.listings;
    if (!r.twice && r.dirs != dirs) value += Fmt(" (the tree has %lld)", dirs);
    const char* fs = ProvableFileSystem(dir);
    if (!fs) {
        Line(name, value + " (a file system where no walk can prove a folder unchanged)", "", true);
        return;
    }
    row.readsJudged = true;
    row.readsOk = r.twice == 0 && !row.readsOver && r.dirs == dirs;
    Line(name, value + Fmt(" (%s)", fs), "no directory read twice", row.readsOk);
}

// Time per level of the deep chains, show files off.
void JudgeDepth(const std::vector<ShapeRow>& rows)
{
    const DepthFigure depth = Depth(rows);
    if (!depth.shallow || !depth.deep) return;
    Line("depth, show files off, time per level",
         PerLevel(*depth.shallow, Opt.budgetS) + " at " + Fmt("%d", depth.shallow->shape->levels) +
             " levels, " + PerLevel(*depth.deep, Opt.budgetS) + " at " +
             Fmt("%d", depth.deep->shape->levels) + " levels" +
             (depth.measured ? Fmt(": %.2f x", depth.ratio) : std::string()),
         "at 10,000 levels at most 1.5 x that at 1,000",
         depth.measured && depth.ratio <= kDeepPerLevel);
}

} // namespace

DepthFigure Depth(const std::vector<ShapeRow>& rows)
{
    DepthFigure depth;
    for (const ShapeRow& row : rows) {
        if (row.shape->levels == 1000) depth.shallow = &row;
        if (row.shape->levels == 10000) depth.deep = &row;
    }
    if (!depth.shallow || !depth.deep) return depth;
    const ProgramTime &a = depth.shallow->off, &b = depth.deep->off;
    depth.measured = !a.over && !b.over && a.ms > 0 && b.ms > 0;
    if (depth.measured)
        depth.ratio = b.ms / depth.deep->shape->levels / (a.ms / depth.shallow->shape->levels);
    return depth;
}

std::string PerLevel(const ShapeRow& row, double budgetS)
{
    const double levels = row.shape->levels;
    if (row.off.over) return Fmt("> %.0f us per level", budgetS * 1e6 / levels);
    if (row.off.ms < 0) return "no time per level";
    return Fmt("%.1f us per level", row.off.ms * 1000 / levels);
}

std::vector<std::pair<const Shape*, std::string>> SelectedShapes(const std::string& trees,
                                                                 const std::string& only, bool tell)
{
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < only.size();) {
        std::size_t end = only.find(',', at);
        if (end == std::string::npos) end = only.size();
        if (end > at) names.push_back(std::string_view(only).substr(at, end - at));
        at = end + 1;
    }
    if (tell)
        for (const std::string_view name : names)
            if (std::none_of(std::begin(Shapes), std::end(Shapes),
                             [name](const Shape& shape) { return name == shape.name; }))
                Problem("no tree is called " + std::string(name));
    std::vector<std::pair<const Shape*, std::string>> selected;
    for (const Shape& shape : Shapes) {
        if (!names.empty() && std::find(names.begin(), names.end(), shape.name) == names.end())
            continue;
        std::string dir = IsUsr(shape) ? "/usr" : trees + "/" + shape.name;
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (tell && !IsUsr(shape) && !names.empty())
                Problem(dir + ": no such tree (bench/run makes it)");
            continue;
        }
        selected.emplace_back(&shape, dir);
    }
    return selected;
}

int MeasureShapes()
{
    PrepareRuns();
    std::vector<ShapeRow> rows;
    for (const auto& [shape, dir] : SelectedShapes(Opt.trees, Opt.only, true)) {
        ShapeRow row;
        row.shape = shape;
        // find first, in a process of its own: the tree is then as warm for the rest.
        row.find = TimeFind(dir, shape->runs);
        row.bfs = TimeBfs(dir, shape->runs);
        if (row.bfs.best >= 0 && row.bfs.lines != row.find.lines)
            Problem(Fmt("%s: find printed %lld names, bfs %lld", shape->name, row.find.lines,
                        row.bfs.lines));
        row.one = TimeOneListing(dir, shape->runs);
        row.relisting = TimeFloor(dir, shape->runs, Opt.budgetS * 1000);
        const bool own = !IsUsr(*shape);
        if (own && row.find.lines != row.one.matches)
            Problem(Fmt("%s: find printed %lld names, the one-listing floor found %lld",
                        shape->name, row.find.lines, row.one.matches));
        if (!row.relisting.over && row.relisting.matches != row.one.matches)
            Problem(Fmt("%s: the re-listing floor found %lld files, the one-listing floor %lld",
                        shape->name, row.relisting.matches, row.one.matches));
        const long long expected = own ? 1 + std::max(row.one.matches, 1LL) : -1;
        row.off = BestRun(row, dir, false, expected);
        if (shape->onTarget >= 0) row.on = BestRun(row, dir, true, expected);
        Judge(row, false, own ? shape->offTarget : 0);
        if (shape->onTarget >= 0) Judge(row, true, own ? shape->onTarget : 0);
        if (shape->countReads) {
            // The count itself is tried on the one-listing floor, whose reads are known.
            StartCountingReads(false);
            const FloorCount known = TimeOneListing(dir, 1);
            const ReadTally tried = StopCountingReads();
            if (tried.reads != known.listings || tried.dirs != known.listings || tried.twice)
                Problem(Fmt("%s: the one-listing floor read %lld directories, the count saw %lld "
                            "reads of %lld",
                            shape->name, known.listings, tried.reads, tried.dirs));
            EscapePress guard(ReadsBudget(*shape) * 1000, EscapePress::Posted);
            StartCountingReads(true);
            const Run run = Search(shape->drive, true, &guard);
            row.reads = StopCountingReads();
            row.readsCounted = true;
            row.readsOver = !run.completed && guard.pressed && !row.reads.twice;
            if (run.completed &&
                CheckRun(run, std::string(shape->name) + ", reads counted", expected, true))
                row.readsMs = run.ms;
            JudgeReads(row, dir);
        }
        rows.push_back(row);
    }
    JudgeDepth(rows);
    PrintTable(rows, Opt.budgetS);
    if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
    return Problems ? 1 : 0;
}

} // namespace bench
