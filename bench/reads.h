// Directory reads by the program, counted in this binary without a change to the program: the
// platform library is linked in statically, so getdents64 here is the one its listings call.
#pragma once

#include <string>

namespace bench {

struct ReadTally {
    long long reads = 0; // listings read from their start
    long long dirs = 0;  // distinct directories among them
    long long most = 0;  // reads of the directory read most often
    long long twice = 0; // directories read more than once
    std::string first;   // the first directory read a second time, by its path
    bool calls = false;  // getdents64 was called at all
};

// Counts from now on. With stopAtTwice, the first directory read a second time ends the run
// with an Escape posted to the main window: one is enough for the verdict.
void StartCountingReads(bool stopAtTwice);
ReadTally StopCountingReads();

} // namespace bench
