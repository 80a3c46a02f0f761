// Calls that may never return, run on a worker thread per mount and waited for with a deadline.
#include "guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <utility>
#include <vector>

#include "drives.h"

namespace {
// A network server can take some seconds to wake; a user who waits longer has given up.
std::atomic<int> deadline{10000};

thread_local bool inWorker = false;

// The serving of the window while a guarded call runs; empty: the application's pump alone.
std::function<bool()> waitHook;
// What serves the window outside every wait scope: the application installs it.
std::function<void()> windowServer;

// A hint to the processor that this thread only waits, where it takes one.
inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Looks at ready until it holds or the time is up. A walk's next call, and the answer to most,
// come within microseconds: looking for them a moment costs less than a sleep and a wake-up.
template <class Ready> void SpinFor(std::chrono::microseconds limit, const Ready& ready)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + limit;
    while (!ready() && Clock::now() < end)
        for (int i = 0; i < 64; ++i)
            Relax();
}

// What counts the calls on a mount that were given up while the file system owed them.
std::shared_ptr<std::atomic<int>> Owed(const AnsiString& mount)
{
    static std::mutex mutex;
    static std::map<AnsiString, std::shared_ptr<std::atomic<int>>, std::less<>> owed;
    std::lock_guard lock(mutex);
    auto& count = owed[mount];
    if (!count) count = std::make_shared<std::atomic<int>>(0);
    return count;
}

// What a guarded call and the thread that waits for it share.
struct Call {
    std::mutex mutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::atomic<bool> answered{false}; // done, for a look without the lock
    bool abandoned = false;
    int result = 0;
    std::shared_ptr<std::atomic<int>> owed;
    std::function<int()> call;
    // The worker sees a table of its own: the window's thread may replace the shared one.
    std::shared_ptr<const std::vector<TDrive>> drives;
};

// Runs a call, lets free know that the thread takes calls again, and posts the answer. What
// the call holds is let go first, on this thread: a caller that has the answer has back all it
// lent, and what it finds held by it alone (a count of one) no worker touches any more.
template <class Free> void Answer(Call& call, const Free& free)
{
    inWorker = true;
    SetThreadDrives(std::move(call.drives));
    const int result = call.call();
    call.call = nullptr;
    SetThreadDrives(nullptr);
    free();
    std::lock_guard lock(call.mutex);
    call.result = result;
    call.done = true;
    call.answered.store(true, std::memory_order_release);
    if (call.abandoned) --*call.owed;
    call.doneSignal.notify_all();
}

// The thread that makes the calls on one mount, started with the first and kept for the next:
// a walk makes thousands. It takes one call at a time; while it is held in one given up, the
// mount is asked nothing more (the owed count), so it is never waited for and needs no other.
class Worker {
public:
    // False when the worker has a call under way; the call is then the caller's to run.
    bool Take(std::shared_ptr<Call> call)
    {
        std::lock_guard lock(mutex_);
        if (busy_) return false;
        if (!started_) {
            std::thread([this] { Serve(); }).detach();
            started_ = true;
        }
        busy_ = true;
        next_ = std::move(call);
        pending_.store(true, std::memory_order_release);
        wake_.notify_one();
        return true;
    }

    // How long the caller looks for the answer before it sleeps: about twice what this mount's
    // answers took of late, and not at all where they take longer than a wake-up costs.
    std::chrono::microseconds Patience() const
    {
        const int recent = recentUs_.load(std::memory_order_relaxed);
        return std::chrono::microseconds(
            recent > kLongestLookUs / 2 ? 0 : std::max(kShortestLookUs, 2 * recent));
    }
    // Counts in how long an answer came.
    void Took(std::chrono::steady_clock::duration took)
    {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        const int capped = static_cast<int>(std::min<std::int64_t>(us, 1000000));
        recentUs_.store((7 * recentUs_.load(std::memory_order_relaxed) + capped) / 8,
                        std::memory_order_relaxed);
    }

private:
    static constexpr int kShortestLookUs = 50;
    static constexpr int kLongestLookUs = 1000;

    // Workers live as long as the program: a worker held in a call that never returns is
    // never ended, and nothing it uses may go away under it.
    void Serve()
    {
        while (true) {
            std::shared_ptr<Call> call;
            SpinFor(std::chrono::microseconds(200),
                    [this] { return pending_.load(std::memory_order_acquire); });
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return next_ != nullptr; });
                call = std::move(next_);
                pending_.store(false, std::memory_order_relaxed);
            }
            // Free again before the answer is posted, so that the caller's next call finds it so.
            Answer(*call, [this] {
                std::lock_guard lock(mutex_);
                busy_ = false;
            });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Call> next_;
    std::atomic<bool> pending_{false}; // next_ is set
    std::atomic<int> recentUs_{0};     // the answers' times, averaged over the last few
    bool busy_ = false;
    bool started_ = false;
};

Worker& WorkerOf(const AnsiString& mount)
{
    static std::mutex mutex;
    // Never destroyed: a detached worker may outlive every static.
    static auto* workers = new std::map<AnsiString, std::unique_ptr<Worker>, std::less<>>;
    std::lock_guard lock(mutex);
    auto& worker = (*workers)[mount];
    if (!worker) worker = std::make_unique<Worker>();
    return *worker;
}

bool Serve()
{
    if (waitHook) return waitHook();
    if (windowServer) windowServer();
    return false;
}
} // namespace

AnsiString BlockingMountOfPath(const AnsiString& path)
{
    if (!IsDrivePath(path)) return BlockingMountOf(path);
    const TDrive* drive = FindDrive(path[0]);
    return drive ? BlockingMountOfRoot(drive->Root) : AnsiString();
}

AnsiString MountToGuard(const AnsiString& path)
{
    return inWorker ? AnsiString() : BlockingMountOfPath(path);
}

int GuardDeadline() { return deadline; }
void SetGuardDeadline(int milliseconds) { deadline = milliseconds; }

TWaitScope::TWaitScope(std::function<bool()> serve)
    : saved_(std::exchange(waitHook, std::move(serve)))
{
}
TWaitScope::~TWaitScope() { waitHook = std::move(saved_); }

void SetWindowServer(std::function<void()> serve) { windowServer = std::move(serve); }

bool InGuardedCall() { return inWorker; }

int GuardedCall(const AnsiString& mount, bool changes, std::function<int()> call)
{
    if (inWorker || mount.empty()) return call();
    // A user who has given up begins nothing more.
    if (waitHook && waitHook()) return kGaveUp;
    auto state = std::make_shared<Call>();
    state->owed = Owed(mount);
    // A file system that has not answered the last call given up will not answer this one.
    if (state->owed->load() > 0) return kNoAnswer;
    // The worker sees a table of its own: the window's thread may replace the shared one.
    state->drives = std::make_shared<const std::vector<TDrive>>(Drives());
    state->call = std::move(call);
    Worker& worker = WorkerOf(mount);
    bool own = false;
    try {
        // A call made from the window's pump while the worker is busy with the one waited for
        // gets a thread of its own, as the mount's worker serves one call at a time.
        own = worker.Take(state);
        if (!own) std::thread([state] { Answer(*state, [] {}); }).detach();
    } catch (const std::system_error&) {
        return EAGAIN;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const Clock::time_point end = began + std::chrono::milliseconds(deadline.load());
    const auto answer = [&] {
        if (own) worker.Took(Clock::now() - began);
        return state->result;
    };
    if (own)
        SpinFor(worker.Patience(), [&] { return state->answered.load(std::memory_order_acquire); });
    while (true) {
        {
            std::unique_lock lock(state->mutex);
            if (state->doneSignal.wait_for(lock, std::chrono::milliseconds(2),
                                           [&] { return state->done; }))
                return answer();
        }
        const bool gaveUp = Serve();
        std::lock_guard lock(state->mutex);
        if (state->done) return answer();
        if (gaveUp || Clock::now() >= end) {
            state->abandoned = true;
            ++*state->owed;
            return changes ? kMayStillHappen : gaveUp ? kGaveUp : kNoAnswer;
        }
    }
}

int GuardedRealFolder(const AnsiString& folder, AnsiString& real)
{
    const AnsiString absolute = Absolute(folder).empty() ? folder : Absolute(folder);
    const AnsiString mount = BlockingMountOf(absolute);
    auto resolved = std::make_shared<AnsiString>();
    const int e = GuardedCall(mount.empty() ? absolute : mount, false, [folder, resolved] {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        char* path = realpath(folder.c_str(), nullptr);
        if (!path) return errno;
        *resolved = path;
        std::free(path);
        return 0;
    });
    if (e == 0) real = *resolved;
    return e;
}

int DriveAnswers(char letter)
{
    const TDrive* drive = FindDrive(letter);
    if (!drive) return ENODEV;
    const AnsiString mount = MountToGuard(AnsiString{letter, ':'});
    if (mount.empty()) return 0;
    // The server is asked: the figures of a file system are never answered from a cache.
    return GuardedCall(mount, false, [root = drive->Root] {
        struct statvfs vfs;
        return statvfs(root.c_str(), &vfs) == 0 ? 0 : errno;
    });
}

struct TRootProbe::Shared {
    std::atomic<State> state{State::Waiting};
};

TRootProbe::TRootProbe(const AnsiString& root)
{
    // One look per root at a time: the drive list is made again and again while a server
    // hangs, and each look would leave one more thread held in it. A new look shares the one
    // still waiting.
    static std::mutex mutex;
    static std::map<AnsiString, std::weak_ptr<Shared>, std::less<>> waiting;
    std::lock_guard lock(mutex);
    std::weak_ptr<Shared>& look = waiting[root];
    shared_ = look.lock();
    if (shared_ && shared_->state == State::Waiting) return;
    shared_ = std::make_shared<Shared>();
    look = shared_;
    try {
        std::thread([shared = shared_, root] {
            struct stat st;
            struct statvfs vfs;
            const bool answered = stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                  statvfs(root.c_str(), &vfs) == 0;
            shared->state = answered ? State::Answered : State::Failed;
        }).detach();
    } catch (const std::system_error&) {
        shared_->state = State::Failed;
    }
}

TRootProbe::State TRootProbe::Now() const { return shared_->state.load(); }
