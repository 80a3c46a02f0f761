// The trees of real shapes beside today's: find, the one-listing floor, the re-listing floor and
// the program on each, in one run, with their targets.
#pragma once

#include <string>
#include <vector>

#include "floor.h"
#include "programs.h"
#include "reads.h"

namespace bench {

struct Shape {
    const char* name; // its folder under --trees, and its name in the table
    char drive;
    double offTarget; // show files off: at most this x find; 0: printed, not judged
    double onTarget;  // show files on: at most this x find; 0: printed; -1: not run
    bool countReads;  // show files on once more, its directory reads counted: none read twice
    int runs;         // find, the floors and the program: the best of this many
    int levels;       // a chain this deep: its time per level is compared
    // The budget of the run whose reads are counted, where it is to end though the program's
    // own runs do not (0: the common budget).
    double readsBudgetS;
};

// The trees measured, with the folder each is in: those named in the comma-separated list
// only (all when it is empty); the machine's /usr among them when it exists. With tell, a
// name of no tree, or a tree named and missing, is a problem.
std::vector<std::pair<const Shape*, std::string>>
SelectedShapes(const std::string& trees, const std::string& only, bool tell);

// One tree's figures; ms < 0 where a run was not made, over where it ran out of the budget.
struct ProgramTime {
    double ms = -1;
    bool over = false;
};
struct ShapeRow {
    const Shape* shape = nullptr;
    FindTime find, bfs; // bfs.best -1: not installed
    FloorCount one, relisting;
    ProgramTime off, on;
    ReadTally reads;
    double readsMs = -1; // the counted run's time, where it ended within its budget
    bool readsCounted = false;
    bool readsOver = false;   // the counted run ran out of the budget before a second read
    bool readsJudged = false; // on a file system where a walk can prove a folder unchanged
    bool readsOk = false;
};

// The deep chains' time per level, show files off: compared when both ran within the budget,
// the deeper one's at most this many times the other's.
constexpr double kDeepPerLevel = 1.5;
struct DepthFigure {
    const ShapeRow* shallow = nullptr; // 1,000 levels
    const ShapeRow* deep = nullptr;    // 10,000 levels
    bool measured = false;
    double ratio = 0; // the deep one's time per level over the shallow one's
};
DepthFigure Depth(const std::vector<ShapeRow>& rows);
std::string PerLevel(const ShapeRow& row, double budgetS);

// Measures the selected trees and prints a line per judgement and the table at the end.
int MeasureShapes();

// The table of every row, as one block of text.
void PrintTable(const std::vector<ShapeRow>& rows, double budgetS);

} // namespace bench
