// The table of the trees of real shapes: one line per tree and show-files setting.
#include <cstdio>
#include <string>

#include "report.h"
#include "shapes.h"

namespace bench {

namespace {

// The thresholds run from large to small, so the first match picks unit and precision: 1,234 gives
// "1.2k", 12,345 "12k", 1,234,567 "1.23M" and 12,345,678 "12M".
std::string Count(long long n)
{
    if (n >= 10000000) return Fmt("%.0fM", static_cast<double>(n) / 1e6);
    if (n >= 1000000) return Fmt("%.2fM", static_cast<double>(n) / 1e6);
    if (n >= 10000) return Fmt("%.0fk", static_cast<double>(n) / 1e3);
    if (n >= 1000) return Fmt("%.1fk", static_cast<double>(n) / 1e3);
    return Fmt("%lld", n);
}

// A time and its ratio to find's, or the budget it ran out of.
std::string Against(double ms, bool over, double find, double budgetS)
{
    // The budget is tested first, so a stopped run shows its limit and no ratio, whatever ms
    // holds.
    if (over) return Fmt("> %g s", budgetS);
    // A negative time stands for no measurement. Otherwise 90 ms against a find of 60 ms prints
    // "90.0 (1.50)".
    if (ms < 0) return "-";
    return Fmt("%.1f (%.2f)", ms, ms / find);
}

// Without a target, ok is ignored. With one, the strict words appear only under --judged; other
// runs get the milder pair for the same result.
std::string Verdict(bool judged, bool ok)
{
    if (!judged) return "printed";
    if (Opt.judged) return ok ? "ok" : "MISSED";
    return ok ? "within" : "over";
}

} // namespace

void PrintTable(const std::vector<ShapeRow>& rows, double budgetS)
{
    if (rows.empty()) return;
    std::printf("%s trees of real shapes (ms, and x find in brackets; program runs stopped at %g "
                "s; directory reads by the program counted with show files on):\n",
                Opt.label.c_str(), budgetS);
    // Heading and rows share this format, so every column is a string and numbers are formatted
    // beforehand.
    const char* format = "%-13s %-15s %9s %-15s %-16s %-17s %-5s %-17s %-11s %-7s %s\n";
    std::printf(format, "tree", "entries / dirs", "find", "bfs", "one-listing", "re-listing",
                "files", "program", "target", "verdict", "notes");
    const DepthFigure depth = Depth(rows);
    for (const ShapeRow& row : rows) {
        const Shape& shape = *row.shape;
        // Wrapping the literal in std::string compares the characters, not two pointers.
        const bool own = shape.name != std::string("usr");
        const double find = row.find.best;
        const std::string size = Count(row.one.names) + " / " + Count(row.one.listings);
        const std::string bfs = Against(row.bfs.best, false, find, budgetS);
        const std::string one = Against(row.one.ms, false, find, budgetS);
        const std::string relisting = Against(row.relisting.ms, row.relisting.over, find, budgetS);
        for (const bool on : {false, true}) {
            const ProgramTime& t = on ? row.on : row.off;
            // A negative onTarget means the tree has no line with show files on.
            if (on && shape.onTarget < 0) continue;
            // A target is a multiple of find's time. Zero, as for usr, leaves the line without a
            // verdict of its own.
            const double target = own ? (on ? shape.onTarget : shape.offTarget) : 0;
            bool judged = target > 0;
            // With a target of 1.5 and a find of 40 ms, the program passes up to 60 ms; a stopped
            // or unmeasured run fails.
            bool ok = !t.over && t.ms >= 0 && t.ms <= target * find;
            std::string targetText = judged ? Fmt("<= %.2g", target) : "-";
            std::string reads;
            if (shape.levels) reads = PerLevel(row, budgetS);
            // Matched by address, so Depth must point into this same vector. This row must also
            // keep its per-level ratio within kDeepPerLevel, and an unmeasured ratio fails it.
            if (&row == depth.deep) {
                judged = true;
                ok = ok && depth.measured && depth.ratio <= kDeepPerLevel;
                targetText += Fmt(", %.2g x /level", kDeepPerLevel);
                if (depth.measured) reads += Fmt(" = %.2f x", depth.ratio);
            }
            // A directory read twice is reported ahead of an exceeded read budget; the seconds are
            // added only when neither happened.
            if (on && row.readsCounted)
                reads =
                    "reads " + Verdict(row.readsJudged, row.readsOk) + ": " +
                    (row.reads.twice ? Fmt("a dir read twice (%lld reads)", row.reads.reads)
                     : row.readsOver
                         ? Fmt("none twice in %lld, over budget", row.reads.reads)
                         : Fmt("%lld for %lld dirs", row.reads.reads, row.reads.dirs) +
                               // The counted run ended where the timed one did not.
                               (t.over && row.readsMs >= 0 ? Fmt(" in %.0f s", row.readsMs / 1000)
                                                           : std::string()));
            // The line with show files off comes first and carries the figures both share; the
            // second leaves those columns blank.
            std::printf(format, on ? "" : shape.name, on ? "" : size.c_str(),
                        on ? "" : Fmt("%.1f", find).c_str(), on ? "" : bfs.c_str(),
                        on ? "" : one.c_str(), on ? "" : relisting.c_str(), on ? "on" : "off",
                        Against(t.ms, t.over, find, budgetS).c_str(), targetText.c_str(),
                        Verdict(judged, ok).c_str(), reads.c_str());
        }
    }
    std::fflush(stdout);
}

} // namespace bench
