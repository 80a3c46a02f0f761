// The benchmark's options and what it prints: figures with their targets, and problems.
#pragma once

#include <chrono>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Die(const std::string& what);

struct Options {
    std::string label = "bench";
    bool judged = false;
    bool xdotool = false;
    std::string reference, wide, memory, million, scratch;
    double baselineMs = 0; // access: the reference run with accessibility off
    std::string trees;     // shapes: the folder of the trees
    std::string only;      // shapes: the trees measured, by name, comma-separated; all if empty
    double budgetS = 20;   // shapes: a run of the program is stopped after this long
};
extern Options Opt;
extern int Problems;

// One figure; with a target, judged (under --judged) or told as within or over.
void Line(const std::string& name, const std::string& value, const std::string& target, bool ok);
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Problem(const std::string& text);

} // namespace bench
