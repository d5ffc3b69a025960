#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

namespace qtwait {

// The thread sleeps in the event loop between events; a timer wakes it every few milliseconds
// so that a condition that changes without an event of its own (another thread's state, a
// simulator's) is looked at again soon.
inline void SleepInLoop(QTimer& tick) {
    if (!tick.isActive()) tick.start(5);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace qtwait

// Runs the event loop until the condition holds or the time is up; the condition's last value.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds within = std::chrono::seconds(5)) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    while (!condition()) {
        if (t.elapsed() > within.count()) return false;
        qtwait::SleepInLoop(tick);
    }
    return true;
}

// Runs the event loop for a while, for checks that nothing more arrives.
inline void RunEventsFor(std::chrono::milliseconds d) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    while (t.elapsed() < d.count()) qtwait::SleepInLoop(tick);
}
