// Watches one directory and tells how many of its files were deleted after a stop was made,
// in the order the kernel saw the deletions (inotify), whatever thread made them.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class FixtureTree;

class DeletionWatch {
public:
    explicit DeletionWatch(const std::string& dir);
    ~DeletionWatch();
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;

    // From another thread, once after deletions have been seen: runs stop, then creates a
    // file named like no match (the mark). Nothing happens when the run ends first.
    void StopAfter(int deletions, std::function<void()> stop);
    // After the run: joins the thread and reads what is left of the events.
    void Finish();

    bool Stopped() const { return stopped_; }
    int DeletedBeforeMark() const { return before_; }
    // Deletions the kernel saw after the mark was made: they came after the stop was made.
    int DeletedAfterMark() const { return after_; }

private:
    // Reads events until limit deletions were seen or timeout_ms passed; false on timeout.
    bool Read(int limit, int timeoutMs);

    std::string dir_;
    int fd_ = -1;
    int watch_ = -1;
    std::thread thread_;
    std::atomic<bool> finishing_{false};
    bool marked_ = false;
    bool sawMark_ = false;
    bool stopped_ = false;
    int before_ = 0;
    int after_ = 0;
};

// Fills the root of drive with that many matches of "*.tmp" and draws, among the first half of
// them, the deletion after which to stop: each run stops at another place.
int ManyMatchesAndAStopPoint(FixtureTree& drive, int files);
