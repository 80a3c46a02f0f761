// The kept path of a walk: directories deep below the root opened at a cost that does not grow
// with their depth.
//
// A path is cut into stretches that one resolution can take (PATH_MAX), as the plain resolution
// cuts it. The first stretch, the head, is resolved from the root again for every listing, one
// openat2 that follows no link and crosses no mount: it names the head's last directory now.
// Each directory below the head was opened, at the walk's descent into it, from the directory
// that ends the stretch before its own (an anchor, kept open: one per stretch) by one such
// openat2, and a watch put on it; the path was then resolved once more and found to name it
// still. From then on the name in its parent names it as long as no watch reports anything:
// the directory cannot be renamed, moved, exchanged or replaced (a rename over it drops its
// link count, an attribute change) without a report on itself, nor change its owner, mode or
// ACL (all attributes), and a mount over it or anywhere changes the mount table, which is
// polled. So a listing opened from the nearest anchor reaches the directory that the whole path
// names, as a resolution from the root would. Any report, a lost report (queue overflow), a
// watch that cannot be put, a file system whose changes the kernel may not see (network, FUSE)
// or a new mount: nothing below the head is trusted, and the whole path is resolved again one
// component at a time, each directory watched anew, before anything is trusted again.
//
// At a return, the directory gone back to is still the one its path names when every
// directory above it, from the root down, is still the one its name in its parent names, can
// still be searched, and no mount came: each is shown so by a change time equal to the one
// read after its listing (see unchanged.cpp: a rename of a directory, of anything over it, a
// change of its mode, owner or ACL all move it) or by a watch that reported nothing since it
// was so shown; and the mount table has not changed since the listings were opened. Where all
// of this holds at one look, the resolution of the path from the root would have reached the
// same directory then, and the kept listing is gone on with without opening it again.
#include "walkpath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

bool SameFile(int a, int b)
{
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

} // namespace

WalkPath::~WalkPath()
{
    Clear();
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
            stretchEnd_.push_back(levels_.size() - 1);
        }
    } else {
        level.length = name.size();
    }
    levels_.push_back(level);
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
    if (left.stretch > 0 && left.first == levels_.size() - 1) stretchEnd_.pop_back();
    levels_.pop_back();
    // Only the anchors of the stretches above the current directory's are still needed.
    const std::size_t needed = levels_.empty() ? 0 : levels_.back().stretch;
    DropAnchors(needed);
}

void WalkPath::Clear()
{
    while (!levels_.empty())
        Up();
    DropAnchors(0);
    Drop(root_);
    trusted_ = false;
}

void WalkPath::Distrust() { trusted_ = false; }

void WalkPath::DropAnchors(std::size_t keep)
{
    while (anchors_.size() > keep) {
        ::close(anchors_.back());
        anchors_.pop_back();
    }
}

// No report since the last look: no watched directory changed and no mount came or went.
bool WalkPath::Quiet()
{
    Look();
    return !std::exchange(reported_, false);
}

void WalkPath::Look()
{
    // The mount table reports a change once, by POLLPRI (and POLLERR).
    pollfd looks[2] = {{notify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
    if (::poll(looks, 2, 0) <= 0) return;
    if (looks[1].revents & (POLLPRI | POLLERR)) {
        ++mountMoves_;
        reported_ = true;
    }
    if (looks[0].revents & POLLIN) ReadReports();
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

std::uint64_t WalkPath::MountChanges()
{
    if (mounts_ < 0) {
        mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        // Without it no mount can be told apart: nothing counts for a proof.
        if (mounts_ < 0) return 0;
    }
    return mountMoves_;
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
        if (notify_ < 0) notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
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

// The whole path resolved again, every directory below the head watched on the way: each
// watched after it was opened, and then found to be what its name in its parent names, so that
// no change between its opening and its watch goes unseen. The listing's directory is the
// plain resolution's, stretch by stretch from the root, with its errors; it is trusted when it
// is the directory watched last and nothing was reported since the watching began.
int WalkPath::Rebuild(int root, bool watch, Fd& dir)
{
    ++FullResolutions;
    for (Level& level : levels_) {
        if (level.watch >= 0) inotify_rm_watch(notify_, level.watch);
        level.watch = -1;
    }
    live_.clear();
    DropAnchors(0);
    trusted_ = false;
    if (watch && notify_ < 0) notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watching = watch && notify_ >= 0 && MountChanges() != 0;
    if (watching) Quiet(); // what was reported before is of no more use

    const std::size_t current = levels_.size() - 1;
    Volume drive;
    if (watching && VolumeOf(root, drive) != 0) watching = false;
    // Opens the name of level i in from, watches it and checks that the name still names it.
    const auto step = [&](std::size_t i, int from, int mode, Fd& out) {
        char name[NAME_MAX + 1];
        const std::size_t length = levels_[i].end - levels_[i].start;
        std::memcpy(name, host_.data() + levels_[i].start, length);
        name[length] = '\0';
        if (out.Get() < 0) out.Reset(::openat(from, name, mode | kDirFlags));
        Volume volume;
        struct stat named, opened;
        return out.Get() >= 0 && VolumeOf(out.Get(), volume) == 0 && volume.Same(drive) &&
               Watch(levels_[i], out.Get()) == 0 &&
               fstatat(from, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               fstat(out.Get(), &opened) == 0 && named.st_dev == opened.st_dev &&
               named.st_ino == opened.st_ino;
    };
    Fd from;
    for (std::size_t i = 0; i < current && watching; ++i) {
        const bool ends = levels_[i + 1].stretch != levels_[i].stretch;
        if (levels_[i].stretch == 0) {
            if (!ends) continue;
            if (OpenStretch(root, 0, i, O_PATH, from) != 0) watching = false;
        } else {
            Fd next;
            watching = step(i, from.Get(), O_PATH, next);
            from.Reset(next.Release());
        }
        if (watching && ends) {
            const int anchor = ::fcntl(from.Get(), F_DUPFD_CLOEXEC, 0);
            watching = anchor >= 0;
            if (watching) anchors_.push_back(anchor);
        }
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
    if (watching && step(current, from.Get(), O_RDONLY, plain) && Quiet()) trusted_ = true;
    dir.Reset(plain.Release());
    return 0;
}

int WalkPath::Open(int root, bool watched, Fd& dir)
{
    if (levels_.empty()) return EINVAL;
    const std::size_t current = levels_.size() - 1;
    Level& level = levels_[current];
    if (!watched) return Rebuild(root, false, dir);
    if (trusted_ && Quiet()) {
        // The head names its last directory now, or nothing below it is trusted.
        bool same = true;
        if (!anchors_.empty()) {
            Fd head;
            same = OpenStretch(root, 0, stretchEnd_[0], O_PATH, head) == 0 &&
                   SameFile(head.Get(), anchors_[0]);
        }
        // The anchors of stretches gone down into since, each opened from the one before it
        // (the first from the root): their directories are watched, or the head itself.
        for (std::size_t k = anchors_.size(); same && k < level.stretch; ++k) {
            Fd anchor;
            same = OpenStretch(k == 0 ? root : anchors_[k - 1], k, stretchEnd_[k], O_PATH,
                               anchor) == 0;
            if (same) anchors_.push_back(anchor.Release());
        }
        if (same) {
            const int from = anchors_[level.stretch - 1];
            if (const int e = OpenStretch(from, level.stretch, current, O_RDONLY, dir)) return e;
            if (level.watch >= 0) return 0;
            // Opened before it was watched: it counts only if the path still names it now.
            Fd again;
            if (Watch(level, dir.Get()) == 0 &&
                OpenStretch(from, level.stretch, current, O_PATH, again) == 0 &&
                SameFile(again.Get(), dir.Get()))
                return 0;
        }
    }
    return Rebuild(root, true, dir);
}
} // namespace platform_detail
