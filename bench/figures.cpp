// The figures: find, the floor and the program on the same trees, with their targets.
#include "figures.h"

#include <QAccessible>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "floor.h"
#include "liste.h"
#include "memory.h"
#include "model.h"
#include "press.h"
#include "programs.h"
#include "report.h"
#include "runs.h"
#include "runstate.h"
#include "scourly.h"
#include "stops.h"

namespace bench {
namespace {

// A run's time beside the floor's and find's on the same tree.
std::string Against(double ms, const FloorCount& floor, const FindTime& find)
{
    // A run of 60 ms over a floor of 50 ms and a find of 48 ms reads "60.0 ms = 1.20 x floor (50.0
    // ms), 1.25 x find (48.0 ms)". The text only informs; the callers compare the unrounded times
    // with the targets themselves.
    return Fmt("%.1f ms = %.2f x floor (%.1f ms), %.2f x find (%.1f ms)", ms, ms / floor.ms,
               floor.ms, ms / find.best, find.best);
}

// The floor's walk must be the program's: the same passes and directories entered.
void CheckFloor(const FloorCount& floor, const WalkCount& model, long long matches,
                const std::string& what)
{
    // Listings are left out of the comparison. The matches come as an argument of their own
    // because they are taken from the loaded tree, not from the simulated walk.
    if (floor.passes != model.passes || floor.entered != model.entered || floor.matches != matches)
        Problem(what + Fmt(": the floor made %lld passes, entered %lld directories and found "
                           "%lld files, the model %lld, %lld and %lld",
                           floor.passes, floor.entered, floor.matches, model.passes, model.entered,
                           matches));
}

void TreeLine(const char* what, const FindTime& find, const FloorCount& floor, long long names)
{
    // The empty target and the fixed true make this a line of information, which no time can miss.
    Line(what,
         Fmt("find %.1f ms, floor %.1f ms = %.2f x find, for %lld names (%lld entry passes, "
             "%lld listings, %lld directories entered)",
             find.best, floor.ms, floor.ms / find.best, names, floor.passes, floor.listings,
             floor.entered),
         "", true);
}

} // namespace

// The order of the steps carries the result: find's times, then the two memory readings, then the
// models and floors, and only then the timed runs. The runs made for memory are checked later,
// once there is a model or a floor to check them against.
int Measure()
{
    // find first, in a process of its own: every tree is then as warm for the program's
    // first runs as for the floor's.
    const FindTime find = TimeFind(Opt.reference, 7);
    const FindTime wideFind = TimeFind(Opt.wide, 3);
    const FindTime memFind = TimeFind(Opt.memory, 3);
    const FindTime millionFind = TimeFind(Opt.million, 2);

    PrepareRuns();
    // Read after PrepareRuns and before the first search, so that what the set-up takes counts as
    // idle and not as growth.
    const long long idleKiB = PeakKiB();
    // The letter picks the tree: m the memory tree, n the million tree, r the reference tree and w
    // the wide directory. The smaller memory tree goes first, as both later readings are set
    // against the same idleKiB.
    const Run memoryRun = Search('m', false);
    const long long memoryPeakKiB = PeakKiB();
    const Run millionRun = Search('n', false);
    const long long millionPeakKiB = PeakKiB();

    // The models are loaded only after the last peak reading, or their names would count as the
    // program's memory. The million tree gets no model at all; floor and find stand in for it
    // below.
    const Tree reference = LoadTree(Opt.reference);
    const Tree wide = LoadTree(Opt.wide);
    const Tree memory = LoadTree(Opt.memory);
    // Without a second argument this is the plain rule, the parent listed again after each return,
    // which is what the floor walks. These three counts check the floor; the Off counts below
    // check the program.
    const WalkCount refCount = Simulate(reference);
    const WalkCount wideCount = Simulate(wide);
    const WalkCount memCount = Simulate(memory);
    // What the runs pass over, show files on or off: the rule's walk where nothing can be proven,
    // and where a parent is, its kept listing gone on with, its entries before not shown again.
    const WalkCount refOff = Simulate(reference, ResumesOn(Opt.reference));
    const WalkCount wideOff = Simulate(wide, ResumesOn(Opt.wide));
    const WalkCount memOff = Simulate(memory, ResumesOn(Opt.memory));

    // The floor on every tree, each the best of a few walks.
    const FloorCount floor = TimeFloor(Opt.reference, 7);
    const FloorCount wideFloor = TimeFloor(Opt.wide, 1);
    const FloorCount memFloor = TimeFloor(Opt.memory, 3);
    const FloorCount millionFloor = TimeFloor(Opt.million, 2);
    // A difference here means that find's time belongs to other work than the program's, and the
    // ratios to find would mean nothing.
    if (find.lines != reference.matches)
        Problem(Fmt("find printed %lld names, the tree holds %lld matches", find.lines,
                    reference.matches));
    CheckFloor(floor, refCount, reference.matches, "reference tree");
    CheckFloor(wideFloor, wideCount, wide.matches, "wide directory");
    CheckFloor(memFloor, memCount, memory.matches, "memory tree");
    // With no model of this tree, floor and find vouch for each other: two separate walks must
    // agree on the number of files.
    if (millionFloor.matches != millionFind.lines)
        Problem(Fmt("million tree: the floor found %lld files, find %lld", millionFloor.matches,
                    millionFind.lines));

    CheckRun(memoryRun, "memory tree", ExpectedLines(memory), true);
    CheckCounts(memoryRun, memOff, "memory tree");
    // One line more than the files found, and two lines even when nothing is found: 0 files give 1
    // + max(0, 1) = 2, and 500 files give 501.
    CheckRun(millionRun, "million tree", 1 + std::max(millionFind.lines, 1LL), true);
    // Resumed, every entry is passed over once, a directory's "." with the entry that led there.
    const WalkCount millionOff =
        ResumesOn(Opt.million)
            ? WalkCount{millionFloor.names + millionFloor.entered, 1 + millionFloor.entered,
                        millionFloor.entered}
            : WalkCount{millionFloor.passes, millionFloor.listings, millionFloor.entered};
    // Below the root a listing also holds "." and "..". The first shares a pass with the entry
    // that led there, the second takes one of its own, so each directory entered adds one pass to
    // the names. Ten names, two of them directories, make 12 passes, 3 listings and 2 directories
    // entered.
    CheckCounts(millionRun, millionOff, "million tree");

    Search('r', false); // warm-up
    const auto best = [&](bool showFiles, int runs) {
        Run bestRun;
        // Higher than a real run, so that the first one replaces it. Each run is checked, not just
        // the one kept, so a wrong result in a slow run still shows.
        bestRun.ms = 1e18;
        for (int i = 0; i < runs; ++i) {
            const Run run = Search('r', showFiles);
            const std::string what =
                showFiles ? "reference, show files on" : "reference, show files off";
            CheckRun(run, what, ExpectedLines(reference), true);
            CheckCounts(run, refOff, what);
            if (run.ms < bestRun.ms) bestRun = run;
        }
        return bestRun;
    };
    // This time does more than fill its own line: it also sets the moments of the Escape presses
    // below.
    const Run off = best(false, 5);
    const Run on = best(true, 5);

    // Five runs in a row as a user makes them: the status window stays open with its list. A
    // run of 50 ms here is now and then slower by a fifth, whatever it runs, so the series is
    // made three times from an empty list and the best first run set against the best fifth.
    std::vector<std::vector<Run>> series(3);
    int rowLines = 0;
    for (std::vector<Run>& row : series) {
        ListForm->ClearResults();
        ListForm->Show();
        for (int i = 0; i < 5; ++i) {
            // The list is not emptied between these five, yet each run is held to the line count
            // of a single run.
            row.push_back(Search('r', false, nullptr, true));
            CheckRun(row.back(), Fmt("run %d in a row", i + 1), ExpectedLines(reference), true);
        }
        // Each series overwrites this, so the report shows the count after the third.
        rowLines = ListForm->ListBox1->Items()->Count();
    }

    // Bounded: a wide run that takes longer than this is cancelled and reported.
    const double wideLimitMs = 120000;
    EscapePress wideGuard(wideLimitMs, EscapePress::Posted);
    const Run wideRun = Search('w', false, &wideGuard);
    // The guard may have cut this run short, and a partial list matches no expected count. So it
    // is first checked with -1 and false, and held to the full counts only if it completed.
    CheckRun(wideRun, "wide directory", -1, false);
    if (wideRun.completed) {
        CheckRun(wideRun, "wide directory", ExpectedLines(wide), true);
        CheckCounts(wideRun, wideOff, "wide directory");
    }

    // Escape presses at a few points of a walk over the reference tree.
    struct Press {
        // The delay asked for, and the time from the press to the run's end; the latter stays -1
        // unless ended is set.
        double afterMs, latencyMs;
        bool ended;
    };
    const auto presses = [&](EscapePress::How how) {
        std::vector<Press> result;
        for (const double fraction : {0.3, 0.45, 0.6}) {
            // The press has to fall inside the walk, so it scales with the run's usual length but
            // does not grow without end. With off.ms at 200 the presses come at 60, 90 and 120 ms;
            // at 1000 the second term decides and they come at 100, 150 and 200 ms.
            const double afterMs = std::min({fraction * off.ms, fraction / 0.3 * 100.0, 300.0});
            EscapePress press(afterMs, how);
            const Run run = Search('r', false, &press);
            CheckRun(run, "responsiveness", -1, false);
            Press p{afterMs, -1, false};
            if (press.failed) Problem("responsiveness: xdotool key Escape failed");
            // Only a run that was pressed and did not complete gives a latency. One that completed
            // in spite of a press keeps ended false and makes the report miss its target; one that
            // was over before the press is a problem at once, as nothing was measured.
            if (press.pressed && !run.completed) {
                p.ended = true;
                p.latencyMs = Ms(run.end - press.pressedAt);
            } else if (!press.pressed) {
                Problem(Fmt("responsiveness: the run ended before the press at %.0f ms", afterMs));
            }
            result.push_back(p);
        }
        return result;
    };
    const std::vector<Press> posted = presses(EscapePress::Posted);
    const std::vector<Press> typed =
        Opt.xdotool ? presses(EscapePress::Xdotool) : std::vector<Press>{};

    // The figures.
    const double findPerEntryUs = find.best * 1000 / static_cast<double>(reference.names);
    // dirs counts the root and names does not, hence the + 1: 1,000 names with 11 directories, the
    // root among them, leave 1000 - 11 + 1 = 990 files.
    Line("reference tree",
         Fmt("%lld directories, %lld files (half of them *.tmp: f000.tmp, f002.tmp ...; the "
             "others .txt), %lld entry passes, %lld listings by the walk's rule, %lld passes and "
             "%lld listings, show files on or off, where a parent is provably unchanged (the "
             "window's counts agree unless a PROBLEM line says otherwise)",
             static_cast<long long>(reference.dirs.size()),
             reference.names - static_cast<long long>(reference.dirs.size()) + 1, refCount.passes,
             refCount.listings, refOff.passes, refOff.listings),
         "", true);
    TreeLine("reference tree, find and floor", find, floor, reference.names);
    TreeLine("wide directory, find and floor", wideFind, wideFloor, wide.names);
    TreeLine("memory tree, find and floor", memFind, memFloor, memory.names);
    TreeLine("million tree, find and floor", millionFind, millionFloor, millionFloor.names);

    Line("reference run, show files off", Against(off.ms, floor, find),
         "at most 1.25 x floor and 1.3 x find",
         off.ms <= 1.25 * floor.ms && off.ms <= 1.3 * find.best);
    Line("reference run, show files on", Against(on.ms, floor, find), "at most 1.4 x floor",
         on.ms <= 1.4 * floor.ms);
    // Passes outnumber names, so the cost is compared per step and not per run. With 60 ms over
    // 120,000 passes and find at 40 ms over 100,000 names, it is 0.5 us against 0.4 us, a ratio of
    // 1.25.
    const double passUs = off.ms * 1000 / static_cast<double>(refOff.passes);
    const double passRatio = passUs / findPerEntryUs;
    Line("cost per entry pass, show files off",
         Fmt("%.3f us per pass / %.3f us per find entry = %.2f", passUs, findPerEntryUs, passRatio),
         "at most 1.5", passRatio <= 1.5);

    std::string each;
    // The two minima are taken separately and may come from different series. Firsts of 50, 52 and
    // 60 ms with fifths of 53, 51 and 55 ms give 51 / 50 = 1.02.
    double first = 1e18, fifth = 1e18;
    for (const std::vector<Run>& row : series) {
        std::string runs;
        for (const Run& run : row)
            runs += Fmt("%s%.1f", runs.empty() ? "" : ", ", run.ms);
        each += (each.empty() ? "" : "; ") + runs;
        first = std::min(first, row.front().ms);
        fifth = std::min(fifth, row.back().ms);
    }
    const double rowRatio = fifth / first;
    Line("five reference runs in a row, the status window left open and not cleared, three times",
         Fmt("%s ms (%d lines at the end of each); the best fifth = %.2f x the best first; the "
             "best first %s",
             each.c_str(), rowLines, rowRatio, Against(first, floor, find).c_str()),
         "the fifth at most 1.1 x the first", rowRatio <= 1.1);

    // A run stopped by the guard still prints its time, but misses the target through completed,
    // however the ratio turns out.
    Line("wide directory",
         Fmt("%lld subdirectories and %lld files in one directory, %lld entry passes, "
             "%lld listings: %s",
             static_cast<long long>(wide.dirs.size()) - 1,
             wide.names - static_cast<long long>(wide.dirs.size()) + 1, wideCount.passes,
             wideCount.listings, Against(wideRun.ms, wideFloor, wideFind).c_str()),
         "at most 1.3 x floor, complete within 120 s",
         wideRun.completed && wideRun.ms <= 1.3 * wideFloor.ms);

    // KiB are turned into bytes before the division, and entered leaves the root out. A growth of
    // 6,000 KiB over 100,000 directories is 61.4 bytes each, just within the target.
    const double perDir =
        static_cast<double>(memoryPeakKiB - idleKiB) * 1024 / static_cast<double>(memCount.entered);
    Line("memory, 100,000 directories",
         Fmt("peak %lld KiB after the run - %lld KiB idle = %lld KiB over %lld directories "
             "entered = %.1f bytes/dir (run %s)",
             memoryPeakKiB, idleKiB, memoryPeakKiB - idleKiB, memCount.entered, perDir,
             Against(memoryRun.ms, memFloor, memFind).c_str()),
         "at most 64 bytes/dir", memoryRun.completed && perDir <= 64);
    // The growth is a total, not a cost per file, and the memory run came before it in the same
    // process.
    const double growthMiB = static_cast<double>(millionPeakKiB - idleKiB) / 1024;
    Line("memory, 1,000,000 files",
         Fmt("peak %lld KiB after the run - %lld KiB idle = %.1f MiB; %lld directories entered, "
             "%lld files found (run %s)",
             millionPeakKiB, idleKiB, growthMiB, millionFloor.entered, millionFind.lines,
             Against(millionRun.ms, millionFloor, millionFind).c_str()),
         "at most 40 MiB", millionRun.completed && growthMiB <= 40);

    const auto report = [&](const std::vector<Press>& list, const char* how) {
        double worst = 0;
        // An empty list must not pass as a good one, so all starts false for it. One press without
        // an end also fails the line, though worst then covers only the presses that did end.
        bool all = !list.empty();
        std::string pressed;
        for (const Press& p : list) {
            if (!pressed.empty()) pressed += ", ";
            if (p.ended) {
                worst = std::max(worst, p.latencyMs);
                pressed += Fmt("%.1f ms (pressed %.0f ms into the walk)", p.latencyMs, p.afterMs);
            } else {
                all = false;
                pressed += Fmt("no end (pressed %.0f ms into the walk)", p.afterMs);
            }
        }
        Line(std::string("responsiveness, Escape ") + how,
             Fmt("worst %.1f ms from the press to the run's end [%s]", worst, pressed.c_str()),
             "at most 50 ms", all && worst <= 50);
    };
    report(posted, "posted to the main window from another thread");
    if (Opt.xdotool) report(typed, "typed with xdotool, from the start of xdotool");
    // The stops are measured only when a scratch directory was given.
    if (!Opt.scratch.empty()) {
        ReportAllStops(EscapePress::Posted, "Escape posted to the main window from another thread");
        if (Opt.xdotool)
            ReportAllStops(EscapePress::Xdotool,
                           "Escape typed with xdotool, after a round trip and 1 ms");
    }

    if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
    return Problems ? 1 : 0;
}

// Made for two programs: with baselineMs at 0 this one is the off side and only prints its time,
// otherwise it is the side with accessibility on and sets its best run against that number.
int MeasureAccess()
{
    PrepareRuns();
    // The side with accessibility off is measured the same way, in a program of its own, so
    // that the ratio compares like with like.
    const bool offSide = Opt.baselineMs == 0;
    // Both sides check their state before measuring, since a side in the wrong state would give a
    // believable but meaningless ratio.
    if (offSide && QAccessible::isActive())
        Problem("accessibility is on in the program of the off side");
    if (!offSide && !QAccessible::isActive())
        Problem("accessibility is not active in this program");
    const Tree reference = LoadTree(Opt.reference);
    // Here the model follows the program's own walk, resumed listings included, so it serves to
    // check the runs and not the floor.
    const WalkCount refCount = Simulate(reference, ResumesOn(Opt.reference));
    const FindTime find = TimeFind(Opt.reference, 7);
    const FloorCount floor = TimeFloor(Opt.reference, 7);
    Search('r', false); // warm-up
    Run best;
    best.ms = 1e18;
    for (int i = 0; i < 5; ++i) {
        const Run run = Search('r', false);
        CheckRun(run, "reference, accessibility on", ExpectedLines(reference), true);
        CheckCounts(run, refCount, "reference, accessibility on");
        if (run.ms < best.ms) best = run;
    }
    if (offSide) {
        Line("reference run, show files off, accessibility off, in a program of its own",
             Against(best.ms, floor, find), "", true);
        if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
        return Problems ? 1 : 0;
    }
    // The unrounded ratio is compared: 55 ms against 50 ms passes at 1.10, while 55.2 ms is 1.104,
    // which prints as 1.10 and still misses.
    const double ratio = best.ms / Opt.baselineMs;
    Line("reference run, show files off, accessibility on with a client listening to object "
         "and window events",
         Fmt("%s; = %.2f x the run with accessibility off (%.1f ms)",
             Against(best.ms, floor, find).c_str(), ratio, Opt.baselineMs),
         "at most 1.1 x the run with accessibility off", ratio <= 1.1);
    if (Problems) std::printf("%s: %d problem(s), see above\n", Opt.label.c_str(), Problems);
    return Problems ? 1 : 0;
}

} // namespace bench
