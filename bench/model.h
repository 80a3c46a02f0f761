// A model of the walk's rule over a tree read once: the passes and listings a run makes.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Tree {
    struct Entry {
        std::string name;
        int child = -1; // index of the directory, -1 for files and "." / ".."
    };
    std::vector<std::vector<Entry>> dirs; // dirs[0] is the root
    long long names = 0;                  // every file and directory below the root
    long long matches = 0;                // names ending in ".tmp"
};

// Every directory beneath dir, each listing sorted the way the platform sorts it.
Tree LoadTree(const std::string& dir);

struct WalkCount {
    long long passes = 0;   // rounds of the walk loop, one entry each
    long long listings = 0; // listings opened: the root, each descent, each return
    long long entered = 0;  // directories entered below the root
};

// By the rule, the parent is listed again after each return and passed over from its first
// entry; resumed, the walk goes on with the entry after the directory it came back from, as it
// does with show files off where the parent is provably unchanged.
WalkCount Simulate(const Tree& tree, bool resumed = false);

// Whether the program can prove a directory on dir's file system unchanged, so that a walk
// with show files off goes on after each return (the platform's own list).
bool ResumesOn(const std::string& dir);

} // namespace bench
