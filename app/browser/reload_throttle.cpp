/*
 * request() marks a reload as owed and posts one queued run() unless the pause is active or a run
 * is already posted. run() starts the single-shot pause and reloads; the pause's timeout runs it
 * again for requests made meanwhile.
 */
#include "browser/reload_throttle.hpp"

#include <utility>

namespace vandrel {

ReloadThrottle::ReloadThrottle(std::chrono::milliseconds interval, std::function<void()> reload,
                               QObject* parent)
    : QObject(parent), reload_(std::move(reload)) {
    pause_.setSingleShot(true);
    pause_.setInterval(interval);
    connect(&pause_, &QTimer::timeout, this, &ReloadThrottle::run);
}

void ReloadThrottle::request() {
    owed_ = true;
    // Within the pause after a reload, its end takes the request along.
    if (pause_.isActive() || posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            posted_ = false;
            run();
        },
        Qt::QueuedConnection);
}

void ReloadThrottle::run() {
    if (!owed_) return;
    owed_ = false;
    // The pause starts before reload_, so a request made inside reload_ waits for the pause to
    // end.
    pause_.start();
    reload_();
}

}  // namespace vandrel
