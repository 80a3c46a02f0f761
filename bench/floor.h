// The floor: the walk's rule written plainly, without a window.
#pragma once

#include <string>

namespace bench {

struct FloorCount {
    double ms = 0;
    long long passes = 0, listings = 0, entered = 0, matches = 0;
    long long names = 0; // every file and directory below the root
};

// The best of runs walks by the floor walker over the tree at dir.
FloorCount TimeFloor(const std::string& dir, int runs);

} // namespace bench
