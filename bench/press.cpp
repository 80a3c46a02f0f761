// Escape pressed during a run: posted to the main window from another thread, or typed with
// xdotool, whose own start-up counts against the run.
#include "press.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "programs.h"
#include "scourly.h"

namespace bench {

void EscapePress::Arm(Clock::time_point walkStart)
{
    QWidget* target = Form1->Widget();
    // Made here: a key event made on another thread would create Qt's keyboard device there.
    const QString escape(QChar(27));
    auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, escape);
    auto* release = new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, escape);
    thread_ = std::thread([this, walkStart, target, press, release] {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto when =
            walkStart + std::chrono::microseconds(static_cast<long long>(afterMs_ * 1000));
        const bool cancelled = wake_.wait_until(lock, when, [this] { return cancelled_; });
        lock.unlock();
        if (cancelled || how_ != Posted) {
            delete press;
            delete release;
        }
        if (cancelled) return;
        if (how_ == Posted) {
            pressedAt = Clock::now();
            QCoreApplication::postEvent(target, press);
            QCoreApplication::postEvent(target, release);
            pressed = true;
        } else {
            // From xdotool's start: its own start-up counts against the run.
            pressedAt = Clock::now();
            pressed = true;
            failed = TimeProgram({"xdotool", "key", "Escape"}) < 0;
        }
    });
}
void EscapePress::Join()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

} // namespace bench
