// The figures of a measuring run, and of the run with accessibility on.
#pragma once

namespace bench {

// Runs everything on the trees given in the options and prints one line per figure; the
// number of problems seen decides the exit code.
int Measure();
// The reference run once more, in a program started with accessibility on and a client
// listening, against the same run measured with accessibility off.
int MeasureAccess();

} // namespace bench
