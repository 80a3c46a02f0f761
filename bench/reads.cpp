// Directory reads by the program: getdents64 is defined here, counts when asked, and calls the
// kernel's. A read begins where a listing's offset is 0: a descriptor opened afresh or
// rewound; the directory is told by its device and inode.
#include "reads.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

#include "scourly.h"

namespace bench {
namespace {

struct Key {
    dev_t dev;
    ino_t ino;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key& k) const
    {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) * 0x9e3779b97f4a7c15u ^
                                          static_cast<std::uint64_t>(k.dev));
    }
};

std::mutex Lock;
std::atomic<bool> Active{false};
bool StopAtTwice = false;
bool Stopped = false;
std::unordered_map<Key, long long, KeyHash> Reads;
ReadTally Tally;

std::string PathOf(int fd)
{
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "(unknown)";
}

void Note(int fd)
{
    if (!Active.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(Lock);
    Tally.calls = true;
    if (::lseek(fd, 0, SEEK_CUR) != 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    ++Tally.reads;
    const long long n = ++Reads[{st.st_dev, st.st_ino}];
    if (n != 2) return;
    if (Tally.first.empty()) Tally.first = PathOf(fd);
    if (StopAtTwice && !Stopped && Form1) {
        Stopped = true;
        const QString escape(QChar(27));
        QWidget* target = Form1->Widget();
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, escape));
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, escape));
    }
}

} // namespace

void StartCountingReads(bool stopAtTwice)
{
    std::lock_guard<std::mutex> hold(Lock);
    Reads.clear();
    Tally = {};
    Active = true;
    StopAtTwice = stopAtTwice;
    Stopped = false;
}

ReadTally StopCountingReads()
{
    std::lock_guard<std::mutex> hold(Lock);
    Active = false;
    Tally.dirs = static_cast<long long>(Reads.size());
    for (const auto& [key, n] : Reads) {
        Tally.most = std::max(Tally.most, n);
        if (n > 1) ++Tally.twice;
    }
    Reads.clear();
    return Tally;
}

} // namespace bench

// Takes the place of the C library's for the whole binary.
extern "C" ssize_t getdents64(int fd, void* buffer, size_t size) noexcept
{
    bench::Note(fd);
    return syscall(SYS_getdents64, fd, buffer, size);
}
