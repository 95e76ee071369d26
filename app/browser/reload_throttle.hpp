// Turns many requests to reload one folder into few reloads: the first request reloads on the
// next turn of the event loop, later ones at most once per interval, and the last request is
// always followed by one reload. A batch of uploads ending one by one into the folder shown
// thus lists it about once per interval and once after its last upload, not once per file.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vandrel {

class ReloadThrottle : public QObject {
    Q_OBJECT

public:
    ReloadThrottle(std::chrono::milliseconds interval, std::function<void()> reload,
                   QObject* parent = nullptr);

    void request();

private:
    void run();

    std::function<void()> reload_;
    QTimer pause_;       // runs for an interval after every reload
    bool owed_ = false;  // a request came since the last reload
    bool posted_ = false;
};

}  // namespace vandrel
