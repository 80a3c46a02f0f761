// Other programs, find among them, timed in processes of their own.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Spawns a program with its output thrown away, waits for it and returns its time, or -1. With
// lines, its output is read and only its lines are counted.
double TimeProgram(const std::vector<std::string>& args, long long* lines = nullptr);

struct FindTime {
    double best = 0;
    long long lines = 0;
};

FindTime TimeFind(const std::string& dir, int runs);
// One more run of find on dir, its best time kept in find.
void TimeFindAgain(const std::string& dir, FindTime& find);

// bfs over dir as find goes over it: the best of runs, with the lines of its first run; best is
// -1 where bfs is not installed.
FindTime TimeBfs(const std::string& dir, int runs);

} // namespace bench
