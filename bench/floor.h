// The floors, without a window: the walk's rule written plainly, and one listing per
// directory, the limit of any walk.
#pragma once

#include <string>

namespace bench {

struct FloorCount {
    double ms = 0;
    long long passes = 0, listings = 0, entered = 0, matches = 0;
    long long names = 0; // every file and directory below the root
    bool over = false;   // stopped at the time budget: the counts are those up to there
};

// The best of runs walks by the floor walker over the tree at dir; with a budget, a walk that
// lasts longer is stopped there, and no more are made.
FloorCount TimeFloor(const std::string& dir, int runs, double budgetMs = 0);

// Each directory read once, in the order the walk enters them, its listing kept while the walk
// is below it: what no walk can go under. passes counts every entry once; matches the *.tmp
// files; listings the directories read, the root among them.
FloorCount TimeOneListing(const std::string& dir, int runs);

} // namespace bench
