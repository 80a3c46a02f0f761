// The benchmark's own memory, as the kernel counts it.
#pragma once

namespace bench {

// The peak resident size so far (VmHWM), or -1.
long long PeakKiB();

} // namespace bench
