// Calls that may never return: which paths lie on file systems that can stop answering, and
// such calls made on a worker thread and waited for with a deadline while the window is served.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string_view>

#include "mounts.h"

// BlockingMountOf for a program path ("X:\..."), by its drive's root; a host path as it is.
AnsiString BlockingMountOfPath(const AnsiString& path);

// The mount whose calls path must be guarded by here: "" for a local path, and on a guarded
// call's worker, which calls the file system directly.
AnsiString MountToGuard(const AnsiString& path);

// How long a guarded call is waited for; tests shorten it.
int GuardDeadline();
void SetGuardDeadline(int milliseconds);

// What the window's thread does while it waits for a guarded call, every few milliseconds:
// serves the window, and returns true when the user has given up. The scope that installs one
// puts the one before it back when it ends; outside every scope the window is served and
// nobody gives up before the deadline.
class TWaitScope {
public:
    explicit TWaitScope(std::function<bool()> serve);
    ~TWaitScope();
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

private:
    std::function<bool()> saved_;
};

// What serves the window while a guarded call is waited for outside every wait scope: the
// application installs it, as this layer knows no window; none, and nothing is served.
void SetWindowServer(std::function<void()> serve);

// Why a guarded call has no result of its own:
//   ECANCELED    the user gave up before it began, or while it read: nothing was changed;
//   ETIMEDOUT    no answer within the deadline, or the file system still owes the answer to
//                an earlier call: nothing was changed;
//   EINPROGRESS  a change was under way when the user gave up or the deadline passed: it may
//                still take place.
constexpr int kGaveUp = ECANCELED;
constexpr int kNoAnswer = ETIMEDOUT;
constexpr int kMayStillHappen = EINPROGRESS;

// Runs call on the worker thread of the file system mounted at mount (one per mount, kept for
// the next call) and waits for it as above; call's result, or one of those errors. call must
// own what it uses (captured by value or shared): a call given up runs on unobserved, and what
// it returns later is dropped. What call holds is let go on the worker before the answer comes
// back: a caller that has the answer has back everything it lent, and what only the caller
// holds no worker uses. What was lent to a call given up stays the worker's.
// changes: the call changes files. Called on a worker thread, call is simply run; on any other
// thread than the window's it must not be called, as the wait hooks are the window's alone.
int GuardedCall(const AnsiString& mount, bool changes, std::function<int()> call);
// Whether this thread is a guarded call's worker (which calls the file system directly).
bool InGuardedCall();

// The real path of folder, a directory, resolved with the deadline, as it may lie on a file
// system that no longer answers or be a link into one: 0, or why not (ENOTDIR, kNoAnswer, an
// errno of the resolution).
int GuardedRealFolder(const AnsiString& folder, AnsiString& real);

// 0 when the root of drive letter answers within the deadline (at once for a local drive),
// otherwise why not.
int DriveAnswers(char letter);

// A look at whether a root directory answers, made in the background: the window never waits
// for it. While one look at a root still waits, a new one shares it.
class TRootProbe {
public:
    enum class State { Waiting, Answered, Failed };
    explicit TRootProbe(const AnsiString& root);
    State Now() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
