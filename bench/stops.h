// Deletions after Escape during an All run, counted by the kernel.
#pragma once

#include "press.h"

namespace bench {

// Three All runs over a scratch folder of matches, each stopped by Escape at another point;
// one line with the deletions seen after each press.
void ReportAllStops(EscapePress::How how, const char* label);

} // namespace bench
