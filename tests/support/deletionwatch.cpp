/*
 * Counts the deletions in one directory on either side of a mark file, which shows how many files
 * still went after a stop was made. A helper thread reads inotify events until enough deletions
 * were seen, runs the stop and then creates the mark, whose creation joins the same event queue
 * and splits the count. Finish joins that thread before it reads the rest, so the two use the
 * descriptor and plain counters in turn, without a lock.
 */
#include "deletionwatch.h"

#include "fixture.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
const char* const kMark = "stop-mark.keep";
}

DeletionWatch::DeletionWatch(const std::string& dir) : dir_(dir)
{
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
    watch_ = inotify_add_watch(fd_, dir.c_str(), IN_DELETE | IN_CREATE);
    if (watch_ < 0) throw std::runtime_error(std::string("inotify watch: ") + std::strerror(errno));
}

DeletionWatch::~DeletionWatch()
{
    finishing_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

bool DeletionWatch::Read(int limit, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char buffer[64 * 1024];
    while (before_ + after_ < limit) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EAGAIN) return false;
            if (finishing_ || std::chrono::steady_clock::now() >= end) return false;
            // The descriptor does not block, so an empty queue leads here; the wait is short so
            // that the loop soon notices finishing_ or the deadline.
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 2);
            continue;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) throw std::runtime_error("inotify queue overflow");
            if ((event->mask & IN_CREATE) && event->len && std::strcmp(event->name, kMark) == 0)
                sawMark_ = true;
            else if (event->mask & IN_DELETE)
                ++(sawMark_ ? after_ : before_);
        }
    }
    return true;
}

void DeletionWatch::StopAfter(int deletions, std::function<void()> stop)
{
    thread_ = std::thread([this, deletions, stop = std::move(stop)] {
        if (!Read(deletions, 60000)) return;
        stop();
        stopped_ = true;
        // Made once the stop is on its way: what comes after the mark surely came after it.
        // The events read so far are all before the mark; the main thread reads the rest.
        const int fd = open((dir_ + "/" + kMark).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return;
        close(fd);
        marked_ = true;
    });
}

void DeletionWatch::Finish()
{
    // Set before the join: a thread still short of its limit then gives up at the next empty queue
    // instead of waiting out its 60 seconds.
    finishing_ = true;
    if (thread_.joinable()) thread_.join();
    finishing_ = false;
    // Drains the queue: a limit that cannot be reached, and no wait once it is empty.
    Read(1 << 30, 0);
    if (marked_ && !sawMark_) throw std::runtime_error("the mark was made but not seen");
}

int ManyMatchesAndAStopPoint(FixtureTree& drive, int files)
{
    for (int i = 0; i < files; ++i)
        drive.File("f" + std::to_string(10000 + i) + ".tmp");
    std::mt19937 random(std::random_device{}());
    // The range needs at least 200 files; with 1000, the stop falls after 100 to 500 deletions.
    return std::uniform_int_distribution<int>(100, files / 2)(random);
}
