// Vandrel's start-up, timed: the real launch path of `vandrel`, reporting when the first main
// window paints and the peak resident memory once every bucket list of the sidebar has
// answered, then quitting.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "probe_clock.hpp"
#include "shell/content_view.hpp"
#include "shell/launch.hpp"
#include "shell/main_window.hpp"
#include "shell/vandrel_app.hpp"

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintMs < 0)
            paintMs = bench::millisecondsSinceLaunch();
        return false;
    }
    double paintMs = -1;
};

}  // namespace

int main(int argc, char** argv) {
    FirstPaint probe;
    vandrel::LaunchHooks hooks;
    hooks.started = [&probe](vandrel::VandrelApp& app) {
        QObject::connect(
            &app, &vandrel::VandrelApp::windowOpened, &app, [&probe](vandrel::MainWindow* window) {
                window->installEventFilter(&probe);
                QObject::connect(window->content(), &vandrel::ContentView::bucketsLoaded, window,
                                 [&probe] {
                                     std::printf("paint_ms=%.1f rss_kib=%ld\n", probe.paintMs,
                                                 bench::peakRssKiB());
                                     QCoreApplication::quit();
                                 });
            });
    };
    return vandrel::launch(argc, argv, hooks);
}
