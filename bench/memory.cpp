// The benchmark's own memory, as the kernel counts it.
#include "memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

long long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

} // namespace bench
