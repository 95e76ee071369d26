// Times the browser view with a large folder: a folder of COUNT objects (default 10,000) on
// the local peer, listed page by page through Load More into a shown table (offscreen), then
// re-sorted by size and filtered by one letter. Prints one line per figure:
//
//   page N apply_ms=… paint_ms=…        (rows into the model, table model, sorter and view;
//                                        then the next layout and paint)
//   sort_size_ms=…  sort_name_ms=…  filter_ms=…  unfilter_ms=…
//   rss_before_kib=…  rss_after_kib=…
//
//   VANDREL_PEER_DIR=… vandrel_browser_probe [COUNT]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_table_model.hpp"
#include "browser/browser_view.hpp"
#include "peer.hpp"
#include "settings/preferences.hpp"
#include "transfers/transfer_center.hpp"

using namespace vandrel;

namespace {

long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Lets pending layouts and paints run, and times them.
double settle(QWidget* view) {
    QElapsedTimer timer;
    timer.start();
    QApplication::processEvents();
    view->repaint();
    return ms(timer);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    Preferences::registerDefaults();

    const kestovar::R2Client client = testing::peerClient();
    const std::string bucket = testing::makeBucket(client, "probe");
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        // Names in no particular order, sizes spread out.
        keys.push_back(QString::asprintf("big/%c%05d-%s.dat", 'a' + (i * 7) % 26,
                                         (i * 7919) % count, i % 3 ? "log" : "Report")
                           .toStdString());
    }
    testing::putObjects(client, bucket, keys, 8);

    AccountStore store;
    TransferCenter transfers(store);
    auto model =
        std::make_unique<BrowserModel>(QUuid::createUuid(), QString::fromStdString(bucket), client);
    BrowserModel* browser = model.get();
    // Connected before the view's own receivers, so the time covers all of them.
    QElapsedTimer apply;
    QObject::connect(browser, &BrowserModel::entriesReplaced, [&] { apply.start(); });
    QObject::connect(browser, &BrowserModel::entriesAppended, [&] { apply.start(); });
    double applied = 0;
    QObject::connect(browser, &BrowserModel::loadingChanged, [&](bool loading) {
        if (!loading && apply.isValid()) applied = ms(apply);
    });

    BrowserView view(std::move(model), store, transfers);
    view.resize(1100, 700);
    browser->open(QStringLiteral("big/"));
    view.show();
    if (!QTest::qWaitFor([&] { return !browser->isLoading() && !browser->entries().isEmpty(); },
                         60'000)) {
        std::fprintf(stderr, "browser_probe: the folder was not listed\n");
        return 1;
    }
    settle(&view);
    const long before = rssKiB();

    int page = 1;
    std::printf("page %d apply_ms=%.1f paint_ms=%.1f\n", page, applied, settle(&view));
    while (browser->canLoadMore()) {
        applied = 0;
        QFuture<void> more = browser->loadMore();
        if (!QTest::qWaitFor([&] { return more.isFinished(); }, 60'000)) {
            std::fprintf(stderr, "browser_probe: a page did not come\n");
            return 1;
        }
        QApplication::processEvents();
        std::printf("page %d apply_ms=%.1f paint_ms=%.1f\n", ++page, applied, settle(&view));
    }
    std::printf("rows=%lld\n", static_cast<long long>(browser->entries().size()));

    QElapsedTimer timer;
    timer.start();
    view.table()->sortByColumn(BrowserTableModel::sizeColumn, Qt::DescendingOrder);
    settle(&view);
    std::printf("sort_size_ms=%.1f\n", ms(timer));
    timer.start();
    view.table()->sortByColumn(BrowserTableModel::nameColumn, Qt::AscendingOrder);
    settle(&view);
    std::printf("sort_name_ms=%.1f\n", ms(timer));
    timer.start();
    view.filterField()->setText(QStringLiteral("r"));
    settle(&view);
    std::printf("filter_ms=%.1f\n", ms(timer));
    timer.start();
    view.filterField()->setText(QStringLiteral("re"));
    settle(&view);
    std::printf("filter2_ms=%.1f\n", ms(timer));
    timer.start();
    view.filterField()->clear();
    settle(&view);
    std::printf("unfilter_ms=%.1f\n", ms(timer));
    std::printf("rss_before_kib=%ld rss_after_kib=%ld\n", before, rssKiB());
    return 0;
}
