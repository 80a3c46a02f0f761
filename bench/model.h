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

WalkCount Simulate(const Tree& tree);

} // namespace bench
