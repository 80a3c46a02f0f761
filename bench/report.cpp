// The benchmark's lines: figures with their targets and verdicts, and problems.
#include "report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// Call this straight after the failing call, since errno is read only here. Exit status 2 stays
// apart from the 1 that MeasureShapes returns for counted problems.
void Die(const std::string& what)
{
    std::fprintf(stderr, "walkbench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

Options Opt;
int Problems = 0;

// Without a target, ok is ignored. A miss changes only the text and leaves Problems alone.
void Line(const std::string& name, const std::string& value, const std::string& target, bool ok)
{
    std::string verdict;
    if (target.empty())
        verdict = "";
    else if (Opt.judged)
        verdict = ok ? " ok" : " MISSED";
    else
        verdict = ok ? " informational, within" : " informational, over";
    std::printf("%s %s: %s%s%s\n", Opt.label.c_str(), name.c_str(), value.c_str(),
                target.empty() ? "" : (" (target: " + target + ")").c_str(), verdict.c_str());
    std::fflush(stdout);
}

std::string Fmt(const char* format, ...)
{
    // vsnprintf cuts longer text to 511 characters and still terminates it.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void Problem(const std::string& text)
{
    // A nonzero count makes MeasureShapes return 1.
    ++Problems;
    std::printf("%s PROBLEM: %s\n", Opt.label.c_str(), text.c_str());
    std::fflush(stdout);
}

} // namespace bench
