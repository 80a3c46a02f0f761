// The kept path of a walk: directories deep below the root opened at a cost that does not grow
// with their depth.
//
// A path is cut into stretches that one resolution can take (PATH_MAX), as the plain resolution
// cuts it. When the walk first goes beyond the first stretch, and whenever trust is lost, the
// whole path is resolved again from the root one component at a time, every directory on it
// watched after it was opened and then found to be what its name in its parent names, so that
// no change between its opening and its watch goes unseen; the listing's directory is the plain
// resolution's, stretch by stretch, with its errors, and it is trusted when it is the directory
// watched last and nothing was reported since the watching began.
//
// From then on each directory of the path, from the root's first down to the current one, is
// what its name in its parent names as long as its watch reports nothing: it cannot be renamed,
// moved, exchanged or replaced (a rename over it drops its link count, an attribute change)
// without a report on itself, nor change its owner, mode or ACL (all attributes, so every
// directory above can still be searched). A mount can come between a directory and its name
// only on the drive's own mount, as the walk never leaves it: the mount table's lines of the
// mounts there are compared at every look that the table changed, and mounts elsewhere are no
// matter. So while nothing is reported, what the whole path's resolution would reach now is
// reached in one step from a directory kept open:
// - going down, the directory is opened from its parent's descriptor by its name alone (no
//   link, no other mount); it is watched, and counts only when its name in the parent still
//   names it after that;
// - going back up, the directory is the parent of the one left, opened by "..", and counts
//   only when it is the very directory (device and inode) watched at its level, whose watch
//   would have reported a move.
// Any report, a lost report (queue overflow), a watch that cannot be put, a failed step, a file
// system whose changes the kernel may not see (network, FUSE) or another set of mounts on the
// drive's mount: nothing is trusted, and the whole path is resolved again as above.
//
// At a return, the directory gone back to is still the one its path names when every
// directory above it, from the root down, is still the one its name in its parent names, can
// still be searched, and no mount came: each is shown so by a change time equal to the one
// read after its listing (see unchanged.cpp: a rename of a directory, of anything over it, a
// change of its mode, owner or ACL all move it) or by a watch that reported nothing since it
// was so shown; and the mounts on the drive's mount have not changed since the listings were
// opened. Where all of this holds at one look, the resolution of the path from the root would
// have reached the same directory then, and the kept listing is gone on with without opening
// it again.
#include "walkpath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>

#include "drives.h"

namespace platform_detail {
namespace {
constexpr int kDirFlags = O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
constexpr auto kWatchMask =
    static_cast<std::uint32_t>(IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB | IN_UNMOUNT | IN_ONLYDIR);

} // namespace

WalkPath::~WalkPath()
{
    Clear();
    if (looks_ >= 0) ::close(looks_);
    if (mounts_ >= 0) ::close(mounts_);
    if (notify_ < 0) return;
    // Ending an instance that had watches waits out the kernel's grace period for them, at
    // times tens of milliseconds: the end of the walk does not wait with it.
    const int notify = notify_;
    try {
        std::thread([notify] { ::close(notify); }).detach();
    } catch (const std::system_error&) {
        ::close(notify);
    }
}

void WalkPath::Down(std::string_view name)
{
    Level level;
    level.start = host_.empty() ? 0 : host_.size() + 1;
    if (!host_.empty()) host_.push_back('/');
    for (const char c : name)
        host_.push_back(HostChar(c));
    level.end = host_.size();
    if (!levels_.empty()) {
        const Level& up = levels_.back();
        // The plain resolution's cut: a stretch and its NUL fit in PATH_MAX.
        if (up.length + name.size() + 2 <= PATH_MAX) {
            level.stretch = up.stretch;
            level.length = up.length + 1 + name.size();
            level.first = up.first;
        } else {
            level.stretch = up.stretch + 1;
            level.length = name.size();
            level.first = levels_.size();
        }
    } else {
        level.length = name.size();
    }
    levels_.push_back(level);
    nearIs_ = nearIs_ == Near::Current ? Near::Above : Near::None;
}

void WalkPath::Up()
{
    if (levels_.empty()) return;
    Level& left = levels_.back();
    if (left.watch >= 0) {
        inotify_rm_watch(notify_, left.watch);
        std::erase(live_, left.watch);
    }
    Drop(left.link);
    host_.resize(left.start == 0 ? 0 : left.start - 1);
    levels_.pop_back();
    nearIs_ = nearIs_ == Near::Current ? Near::Below : Near::None;
}

void WalkPath::Clear()
{
    while (!levels_.empty())
        Up();
    Drop(root_);
    trusted_ = false;
    near_.Reset(-1);
    nearIs_ = Near::None;
    // The next walk may be on another drive.
    mountId_ = 0;
    onMount_.clear();
}

void WalkPath::Distrust() { trusted_ = false; }

// No report since the last look: no watched directory changed and no mount came or went.
bool WalkPath::Quiet()
{
    Look();
    return !std::exchange(reported_, false);
}

void WalkPath::Look()
{
    // The mount table reports a change once, by POLLPRI (and POLLERR). One epoll instance
    // holds both, so that a look at nothing new asks neither of them.
    bool mounts = false, notified = false;
    epoll_event events[2];
    const int ready = looks_ >= 0 ? epoll_wait(looks_, events, 2, 0) : -1;
    if (ready >= 0) {
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == mounts_ && (events[i].events & (EPOLLPRI | EPOLLERR)))
                mounts = true;
            if (events[i].data.fd == notify_ && (events[i].events & EPOLLIN)) notified = true;
        }
    } else {
        pollfd looks[2] = {{notify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
        if (::poll(looks, 2, 0) <= 0) return;
        mounts = (looks[1].revents & (POLLPRI | POLLERR)) != 0;
        notified = (looks[0].revents & POLLIN) != 0;
    }
    if (mounts && !SameMounts()) {
        ++mountMoves_;
        reported_ = true;
    }
    if (notified) ReadReports();
}

// Adds fd, just opened, to what a look waits on; without an epoll instance the look polls.
void WalkPath::Listen(int fd, std::uint32_t events)
{
    if (fd < 0 || pollLooks_) return;
    if (looks_ < 0) looks_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (looks_ < 0 || epoll_ctl(looks_, EPOLL_CTL_ADD, fd, &event) != 0) {
        if (looks_ >= 0) ::close(looks_);
        looks_ = -1;
        pollLooks_ = true;
    }
}

void WalkPath::OpenNotify()
{
    if (notify_ >= 0) return;
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Listen(notify_, EPOLLIN);
}

void WalkPath::ReadReports()
{
    alignas(inotify_event) char buffer[4096];
    bool lost = false;
    while (true) {
        const ssize_t got = ::read(notify_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd < 0 || (event->mask & IN_Q_OVERFLOW)) {
                lost = true;
                continue;
            }
            // A report of a watch taken off with its level is stale; every other one counts.
            if (std::find(live_.begin(), live_.end(), event->wd) != live_.end()) reported_ = true;
            // A link's watch reports on its own directory; a name is one of its entries.
            if (event->len == 0 &&
                std::find(linked_.begin(), linked_.end(), event->wd) != linked_.end()) {
                ++reports_;
                if (event->mask & IN_IGNORED) {
                    // Taken off by the kernel (the directory gone, its file system unmounted).
                    if (root_.watch == event->wd) root_.watch = -1;
                    for (Level& level : levels_)
                        if (level.link.watch == event->wd) level.link.watch = -1;
                    std::erase(linked_, event->wd);
                }
            }
        }
    }
    if (!lost) return;
    // What a lost report was about is not known: no watch is trusted any more.
    reported_ = true;
    ++reports_;
    Drop(root_);
    for (Level& level : levels_)
        Drop(level.link);
}

std::uint64_t WalkPath::MountChanges(int root)
{
    bool opened = false;
    if (mounts_ < 0) {
        mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        // Without it no mount can be told apart: nothing counts for a proof.
        if (mounts_ < 0) return 0;
        Listen(mounts_, EPOLLPRI);
        opened = true;
    }
    if (mountId_ == 0 && root >= 0) {
        struct statx stx;
        if (statx(root, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 &&
            (stx.stx_mask & STATX_MNT_ID) && stx.stx_mnt_id != 0) {
            mountId_ = stx.stx_mnt_id;
            if (!ReadMounts(onMount_)) mountId_ = 0;
        }
        // What came between the table's opening and this reading of it was not compared.
        if (!opened) {
            ++mountMoves_;
            reported_ = true;
        }
    }
    return mountMoves_;
}

// Whether the mounts on the drive's mount are still those read last; they are read anew.
bool WalkPath::SameMounts()
{
    if (mountId_ == 0) return false;
    std::vector<std::string> now;
    if (!ReadMounts(now)) {
        mountId_ = 0;
        return false;
    }
    if (now == onMount_) return true;
    onMount_ = std::move(now);
    return false;
}

// The mount table's lines ("ID PARENT ...") of the mounts whose parent is the drive's mount:
// whole, so that a mount number given again to another mount is still told apart.
bool WalkPath::ReadMounts(std::vector<std::string>& lines)
{
    lines.clear();
    if (!ReadWhole(mounts_, table_)) return false;
    for (std::size_t at = 0; at < table_.size();) {
        std::size_t end = table_.find('\n', at);
        if (end == std::string::npos) end = table_.size();
        const char* line = table_.c_str() + at;
        char* rest = nullptr;
        std::strtoull(line, &rest, 10);
        const unsigned long long parent = std::strtoull(rest, nullptr, 10);
        if (parent == mountId_) lines.emplace_back(table_, at, end - at);
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return true;
}

void WalkPath::Drop(Link& link)
{
    if (link.watch >= 0) {
        inotify_rm_watch(notify_, link.watch);
        std::erase(linked_, link.watch);
    }
    link = Link();
}

void WalkPath::Reopened(std::size_t depth)
{
    if (depth == 0)
        Drop(root_);
    else if (depth <= levels_.size())
        Drop(levels_[depth - 1].link);
}

// A watch on a directory reports its move, its deletion, an attribute change (which a rename
// over it also is: its link count drops) and the unmount of its file system; its change time
// moves with all of these. So either shows that its name in its parent still names it and
// that it can still be searched; a proof by change time every time costs a call, a watch
// one costlier call once.
bool WalkPath::Holds(std::size_t depth, int fd, const DirState& state, unsigned watchAfter,
                     const ProofClock& now)
{
    if (depth > levels_.size()) return false;
    Link& link = depth == 0 ? root_ : levels_[depth - 1].link;
    if (link.watch >= 0 && link.quietSince == reports_) return true;
    if (!Unchanged(state, fd, now)) return false;
    if (link.watch < 0 && ++link.proofs >= watchAfter) {
        OpenNotify();
        if (BeforeWatch) BeforeWatch(depth);
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        const int watch = notify_ < 0 ? -1 : inotify_add_watch(notify_, path, kWatchMask);
        if (watch >= 0) {
            link.watch = watch;
            linked_.push_back(watch);
            // A change before the watch began shows in the change time.
            if (!Unchanged(state, fd, now)) return false;
        }
    }
    if (link.watch >= 0) link.quietSince = reports_;
    return true;
}

// Opens the part of the path from the first name of stretch through the name of level.
int WalkPath::OpenStretch(int from, std::size_t stretch, std::size_t level, int mode, Fd& out) const
{
    const Level& last = levels_[level];
    const std::size_t start = levels_[last.first].start;
    if (last.stretch != stretch) return EINVAL;
    char path[PATH_MAX];
    const std::size_t length = last.end - start;
    std::memcpy(path, host_.data() + start, length);
    path[length] = '\0';
    return OpenBeneath(from, path, mode, true, out);
}

int WalkPath::Watch(Level& level, int fd)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int watch = inotify_add_watch(notify_, path, kWatchMask);
    if (watch < 0) return errno;
    level.watch = watch;
    live_.push_back(watch);
    return 0;
}

// Watches dir, the directory of level opened from parent by its name; it counts only if the name
// still names it once watched, so that no change between its opening and its watch goes
// unseen. Its identity is kept for the way back up.
bool WalkPath::Named(Level& level, int parent, int dir)
{
    char name[NAME_MAX + 1];
    const std::size_t length = level.end - level.start;
    std::memcpy(name, host_.data() + level.start, length);
    name[length] = '\0';
    struct stat named, opened;
    if (Watch(level, dir) != 0 || fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(dir, &opened) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    level.device = opened.st_dev;
    level.inode = opened.st_ino;
    return true;
}

// The whole path resolved again, every directory on it watched and found named on the way (see
// Named). The listing's directory is the plain resolution's, stretch by stretch from the root,
// with its errors; it is trusted when it is the directory watched last and nothing was
// reported since the watching began.
int WalkPath::Rebuild(int root, bool watch, Fd& dir)
{
    ++FullResolutions;
    for (Level& level : levels_) {
        if (level.watch >= 0) inotify_rm_watch(notify_, level.watch);
        level.watch = -1;
    }
    live_.clear();
    trusted_ = false;
    nearIs_ = Near::None;
    if (watch) OpenNotify();
    bool watching = watch && notify_ >= 0 && MountChanges(root) != 0;
    if (watching) Quiet(); // what was reported before is of no more use

    const std::size_t current = levels_.size() - 1;
    Volume drive;
    if (watching && VolumeOf(root, drive) != 0) watching = false;
    // Opens the name of level i in from, watches it and checks that the name still names it.
    const auto step = [&](std::size_t i, int from, int mode, Fd& out) {
        if (out.Get() < 0) {
            char name[NAME_MAX + 1];
            const std::size_t length = levels_[i].end - levels_[i].start;
            std::memcpy(name, host_.data() + levels_[i].start, length);
            name[length] = '\0';
            out.Reset(::openat(from, name, mode | kDirFlags));
        }
        Volume volume;
        return out.Get() >= 0 && VolumeOf(out.Get(), volume) == 0 && volume.OnSameMount(drive) &&
               Named(levels_[i], from, out.Get());
    };
    Fd from;
    for (std::size_t i = 0; i < current && watching; ++i) {
        Fd next;
        watching = step(i, i == 0 ? root : from.Get(), O_PATH, next);
        from.Reset(next.Release());
    }
    // The plain resolution from the root, stretch by stretch.
    Fd plain;
    for (std::size_t i = 0, stretch = 0; i <= current; ++i) {
        if (i < current && levels_[i + 1].stretch == levels_[i].stretch) continue;
        const int start = stretch == 0 ? root : plain.Get();
        Fd next;
        if (const int e = OpenStretch(start, stretch, i, i == current ? O_RDONLY : O_PATH, next))
            return e;
        plain.Reset(next.Release());
        ++stretch;
    }
    if (watching && step(current, current == 0 ? root : from.Get(), O_RDONLY, plain) && Quiet()) {
        trusted_ = true;
        Keep(plain.Get());
    }
    dir.Reset(plain.Release());
    return 0;
}

// The current directory kept for the next step from it.
void WalkPath::Keep(int dir)
{
    near_.Reset(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    nearIs_ = near_.Get() >= 0 ? Near::Current : Near::None;
}

// The current directory, opened from the one above it, kept open (see the opening comment).
bool WalkPath::OpenDown(Fd& dir)
{
    Level& level = levels_.back();
    char name[NAME_MAX + 1];
    const std::size_t length = level.end - level.start;
    std::memcpy(name, host_.data() + level.start, length);
    name[length] = '\0';
    if (OpenBeneath(near_.Get(), name, O_RDONLY, true, dir) != 0) return false;
    if (Opened) Opened();
    return Named(level, near_.Get(), dir.Get());
}

// The current directory, opened as the parent of the one below it, kept open.
bool WalkPath::OpenUp(Fd& dir)
{
    const Level& level = levels_.back();
    if (level.watch < 0) return false;
    dir.Reset(::openat(near_.Get(), "..", O_RDONLY | kDirFlags));
    struct stat st;
    return dir.Get() >= 0 && fstat(dir.Get(), &st) == 0 && st.st_dev == level.device &&
           st.st_ino == level.inode;
}

int WalkPath::Open(int root, bool watched, Fd& dir)
{
    if (levels_.empty()) return EINVAL;
    if (!watched) return Rebuild(root, false, dir);
    const Near near = std::exchange(nearIs_, Near::None);
    // A step that fails for any reason is taken again by the whole resolution, with its error.
    if (trusted_ && Quiet() &&
        ((near == Near::Above && OpenDown(dir)) || (near == Near::Below && OpenUp(dir)))) {
        Keep(dir.Get());
        return 0;
    }
    return Rebuild(root, true, dir);
}
} // namespace platform_detail
