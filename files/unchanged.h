// The proof that a directory has not changed since its listing was read: its change time,
// read after the read and old enough to tell every later change apart. Internal to the file
// routines.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform_detail {
// Taken before a directory is opened for a read.
struct ReadStart {
    timespec real{};
    std::int64_t offset = 0; // the real-time clock less the monotonic one, in nanoseconds
};

// What a directory was when its listing had been read.
struct DirState {
    bool trusted = false; // false: nothing can be proven of it, it is read again
    bool known = false;   // a look after the read told what follows
    bool births = false;  // the look told a birth time
    std::uint32_t major = 0, minor = 0;
    std::uint64_t mount = 0, inode = 0;
    std::int64_t ctimeSec = 0;
    std::uint32_t ctimeNsec = 0;
    std::int64_t offset = 0;
};

// The real-time clock that reads and proofs take (nullptr: the system's, CLOCK_REALTIME); tests
// step it.
using RealClock = timespec (*)();
void SetRealClock(RealClock clock);

ReadStart StartRead();
// Whether the file system that fd lies on changes a directory's change time with every change
// of its entries, made by anyone: only then can a change time prove anything.
bool KeepsChangeTimes(int fd);
// The granularity, in nanoseconds, of a change time with that fraction, on a file system that
// keeps change times.
std::int64_t Granularity(std::uint32_t ctimeNsec);
// The directory fd as one look after its read shows it, not yet trusted: that one look serves
// each proof about the read.
DirState LookAfterRead(int fd);
// The state that look saw, trusted only where it proves the listing read from start, on a file
// system that keepsTimes.
DirState StateAfterRead(const DirState& seen, const ReadStart& start, bool keepsTimes);
// The clocks as a proof reads them, once for all the states it compares.
struct ProofClock {
    std::int64_t offset = 0; // as ReadStart's, now
    std::int64_t tick = 0;
};
ProofClock ClockNow();
// Whether the birth times of the files that a listing read from start named tell each of them,
// by what a look after the read saw of its directory, on a file system that KeepsBirthTimes:
// the file system stamps every file's birth time from its clock, which no one can set, as the
// change time is, and the directory changed long enough before the read that every entry it
// held was born before the read by BornBefore's margin. With the device the directory lies on.
bool BirthsTellListed(const DirState& seen, const ReadStart& start, std::uint64_t& device);
// Whether the file system of fd is one whose birth times BirthsTellListed may vouch for.
bool KeepsBirthTimes(int fd);
// Whether a file born at that time (from such a file system) was born before a read that began
// at start: by the same margin as a change time, and never after the clock was stepped back.
bool BornBefore(std::int64_t seconds, std::uint32_t nanoseconds, const ReadStart& start,
                const ProofClock& now);
// Whether a file born at that time was born after each file that a listing begun at start named,
// where BirthsTellListed vouched for their births.
bool BornAfterListed(std::int64_t seconds, std::uint32_t nanoseconds, const ReadStart& start);
// Whether fd, opened now, is the directory of a trusted state, unchanged since.
bool Unchanged(const DirState& state, int fd, const ProofClock& now);
inline bool Unchanged(const DirState& state, int fd) { return Unchanged(state, fd, ClockNow()); }
} // namespace platform_detail
