// The change-time proof that a directory is as it was when its listing was read.
//
// Every change of a directory's entries (a name added, removed, renamed in or out, the
// directory's own mode or owner) sets its change time to the clock of that moment, which no
// one can set back by hand. The clock the file system stamps with lags the real clock by at
// most one tick k, and the stamp is cut to the file system's granularity G. A state is trusted
// only when its change time c, read after the read, lies more than 2 (k + G) before the read
// began (t0). Then no change came after t0 - (k + G): such a change, read before c was, would
// have left a time of at least t0 - (k + G) in c. So the listing shows the directory as it was
// from before the read until c was read. When later the same directory (device, inode) shows
// the same c, no change came after that either: a later change would stamp a time of at
// least t0 - (k + G), later than c. A new directory under a reused inode number gets the time
// of its making, after t0, so it cannot show c. A change in the same tick as the read, which
// could leave the same stamp, is exactly the case the margin rules out.
//
// The clock may be stepped back; a step shows as a change of the real clock against the
// monotonic one, and after a step of a tick or more nothing is trusted.
#include "unchanged.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace platform_detail {
namespace {
constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t Nanoseconds(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * kSecond + t.tv_nsec;
}

// The tick of the clock that stamps file times, with room for a tick that comes late.
std::int64_t Tick()
{
    timespec res{};
    clock_getres(CLOCK_REALTIME_COARSE, &res);
    return std::max<std::int64_t>(Nanoseconds(res), 10'000'000);
}

std::atomic<RealClock> realClock{nullptr};

timespec RealNow()
{
    if (const RealClock clock = realClock.load()) return clock();
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    return real;
}

std::int64_t ClockOffset(const timespec& real)
{
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return Nanoseconds(real) - Nanoseconds(mono);
}

bool ReadState(int fd, DirState& state)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_CTIME | STATX_MNT_ID | STATX_BTIME, &stx) !=
        0)
        return false;
    if (!(stx.stx_mask & STATX_CTIME) || !(stx.stx_mask & STATX_INO)) return false;
    state.known = true;
    state.births = (stx.stx_mask & STATX_BTIME) != 0;
    state.major = stx.stx_dev_major;
    state.minor = stx.stx_dev_minor;
    state.mount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
    state.inode = stx.stx_ino;
    state.ctimeSec = stx.stx_ctime.tv_sec;
    state.ctimeNsec = stx.stx_ctime.tv_nsec;
    return true;
}
} // namespace

void SetRealClock(RealClock clock) { realClock = clock; }

ReadStart StartRead()
{
    ReadStart start;
    start.real = RealNow();
    start.offset = ClockOffset(start.real);
    return start;
}

// The file systems on which the kernel moves a directory's change time with every change of
// its entries, made through any path, and stamps it from the real-time clock, each admitted
// only once the walk's resume cases pass on a volume of its own in the tests. ext2 and ext3 are
// mounted by ext4's driver and share its magic; a btrfs subvolume or snapshot is a directory of
// another device number on the same mount, told apart by that number as every state is.
//
// The granularity G is not shown by any call (the kernel's s_time_gran stays inside). On each
// of these types it is a nanosecond wherever the inode has room for a fraction, else a whole
// second (ext's 128-byte inodes): so a fraction that reads 0 is taken as whole seconds, which
// only widens the margin, and any other as nanoseconds. The tests stamp changes on each type
// and find every stamp within a tick and that granularity before the change.
//
// Not admitted: network and FUSE file systems, which miss changes made behind them; vfat and
// others that keep no change time; overlayfs: a merged directory that has its upper half shows
// that half's change time, while a change of its lower half (made in the lower folder) shows in
// the merged listing and leaves that time alone, so no time of the merged directory proves its
// listing; and f2fs and the rest until they are tested.
bool KeepsChangeTimes(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
    }
}

std::int64_t Granularity(std::uint32_t ctimeNsec) { return ctimeNsec == 0 ? kSecond : 1; }

DirState LookAfterRead(int fd)
{
    DirState seen;
    ReadState(fd, seen);
    return seen;
}

DirState StateAfterRead(const DirState& seen, const ReadStart& start, bool keepsTimes)
{
    if (!keepsTimes || !seen.known) return {};
    DirState state = seen;
    const std::int64_t margin = 2 * (Tick() + Granularity(state.ctimeNsec));
    const std::int64_t ctime = state.ctimeSec * kSecond + state.ctimeNsec;
    state.offset = start.offset;
    state.trusted = ctime < Nanoseconds(start.real) - margin;
    return state;
}

ProofClock ClockNow()
{
    const timespec real = RealNow();
    return {ClockOffset(real), Tick()};
}

bool KeepsBirthTimes(int fd)
{
    // Only file systems with a test of their own are on this list; an overlay gives a file a
    // new birth time when it copies it up.
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
    }
}

// An entry came in, made, linked or renamed, after its file was born, and every coming changes
// the directory: a file stamped b at its birth left the directory a change time of at least
// b - (k + G), whatever came after. So a change time more than 3 (k + G) before t0 leaves each
// entry's birth more than 2 (k + G) before it, as BornBefore asks. A younger directory may hold
// a file made in the moment before the read, which no birth time tells from one made in its
// place after.
bool BirthsTellListed(const DirState& seen, const ReadStart& start, std::uint64_t& device)
{
    if (!seen.known || !seen.births) return false;
    const ProofClock now = ClockNow();
    if (now.offset - start.offset <= -now.tick) return false;
    const std::int64_t margin = 3 * (Tick() + Granularity(seen.ctimeNsec));
    const std::int64_t ctime = seen.ctimeSec * kSecond + seen.ctimeNsec;
    if (ctime >= Nanoseconds(start.real) - margin) return false;
    device = makedev(seen.major, seen.minor);
    return true;
}

// A file made after the read began was stamped no earlier than t0 - (k + G); one stamped
// more than 2 (k + G) before t0 was made before it, as a change time is in the proof above.
bool BornBefore(std::int64_t seconds, std::uint32_t nanoseconds, const ReadStart& start,
                const ProofClock& now)
{
    if (now.offset - start.offset <= -now.tick) return false;
    const std::int64_t granularity = nanoseconds == 0 ? kSecond : 1;
    const std::int64_t margin = 2 * (Tick() + granularity);
    return seconds * kSecond + nanoseconds < Nanoseconds(start.real) - margin;
}

// Each of those was stamped before t0 - 2 (k + G) for a G of at least a nanosecond, whatever
// the clock did since: a stamp no earlier than that is of a later birth.
bool BornAfterListed(std::int64_t seconds, std::uint32_t nanoseconds, const ReadStart& start)
{
    return seconds * kSecond + nanoseconds >= Nanoseconds(start.real) - 2 * (Tick() + 1);
}

bool Unchanged(const DirState& state, int fd, const ProofClock& now)
{
    if (!state.trusted) return false;
    const std::int64_t drift = now.offset - state.offset;
    if (drift <= -now.tick) return false;
    DirState seen;
    if (!ReadState(fd, seen)) return false;
    return seen.major == state.major && seen.minor == state.minor && seen.mount == state.mount &&
           seen.inode == state.inode && seen.ctimeSec == state.ctimeSec &&
           seen.ctimeNsec == state.ctimeNsec;
}
} // namespace platform_detail
