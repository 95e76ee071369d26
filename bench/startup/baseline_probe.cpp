// The baseline: a bare Qt main window of the same shape as Vandrel's (a toolbar, a splitter
// with a tree and a 1,000-row table), timed like vandrel_startup_probe.
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <cstdio>

#include "probe_clock.hpp"

namespace {

// Records the time of the window's first paint event since launch, then quits.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter sits on the main window only, so paints of its child widgets do not reach it.
        if (event->type() == QEvent::Paint && paintMs < 0) {
            paintMs = bench::millisecondsSinceLaunch();
            // Printing and quitting are posted rather than done here, so the paint this event
            // starts still completes; returning false lets it through.
            QTimer::singleShot(0, [this] {
                std::printf("paint_ms=%.1f rss_kib=%ld\n", paintMs, bench::peakRssKiB());
                QCoreApplication::quit();
            });
        }
        return false;
    }
    // Below zero until the first paint is seen.
    double paintMs = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    QToolBar* toolbar = window.addToolBar(QStringLiteral("Toolbar"));
    toolbar->addAction(QStringLiteral("Transfers"));
    auto* splitter = new QSplitter(&window);
    auto* treeModel = new QStandardItemModel(&window);
    // Three accounts with five buckets each, expanded, and a 1,000 by 4 table stand in the same
    // places as the sidebar and file list of the window being compared.
    for (int a = 0; a < 3; ++a) {
        auto* account = new QStandardItem(QStringLiteral("Account %1").arg(a));
        for (int b = 0; b < 5; ++b)
            account->appendRow(new QStandardItem(QStringLiteral("bucket-%1").arg(b)));
        treeModel->appendRow(account);
    }
    auto* tree = new QTreeView(splitter);
    tree->setModel(treeModel);
    tree->expandAll();
    auto* tableModel = new QStandardItemModel(1000, 4, &window);
    for (int r = 0; r < 1000; ++r) {
        tableModel->setItem(r, 0, new QStandardItem(QStringLiteral("file-%1.jpg").arg(r)));
        tableModel->setItem(r, 1, new QStandardItem(QStringLiteral("%1 KB").arg(r * 3)));
        tableModel->setItem(r, 2, new QStandardItem(QStringLiteral("image/jpeg")));
        tableModel->setItem(r, 3, new QStandardItem(QStringLiteral("2024-01-01 12:00")));
    }
    auto* table = new QTableView(splitter);
    table->setModel(tableModel);
    table->verticalHeader()->hide();
    // 240 plus 840 fills the 1080-pixel width set below.
    splitter->setSizes({240, 840});
    window.setCentralWidget(splitter);
    window.resize(1080, 680);
    // Installed before show(), so the first paint cannot be missed.
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
