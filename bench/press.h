// Escape pressed during a run, at a set time after the walk began: posted to the main window
// from another thread, or typed with xdotool.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "report.h"

namespace bench {

// An Escape press at a set time after the walk began, made from another thread so that it
// lands wherever the walk happens to be; cancelled when the run ends first.
class EscapePress {
public:
    enum How { Posted, Xdotool };
    EscapePress(double afterMs, How how) : afterMs_(afterMs), how_(how) {}
    ~EscapePress() { Join(); }

    // Starts the thread that presses Escape afterMs after walkStart.
    void Arm(Clock::time_point walkStart);
    // Cancels a press not made yet and waits for the thread.
    void Join();

    bool pressed = false;
    bool failed = false;           // xdotool did not succeed
    Clock::time_point pressedAt{}; // the post, or the start of xdotool

private:
    double afterMs_;
    How how_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

} // namespace bench
