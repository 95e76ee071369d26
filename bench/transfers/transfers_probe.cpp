// A folder of small files dropped at once on the transfer center while the transfers list is
// on screen (offscreen platform), timed until the last upload ends: wall time, the GUI
// thread's CPU time, the whole process's CPU time and peak resident memory, and how often the
// list repainted.
//
//   vandrel_transfers_probe FOLDER ACCOUNT_NAME BUCKET PREFIX JOBS
//
// The account is one stored in the preferences and keyring of the session it runs in.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QFuture>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "accounts/account_store.hpp"
#include "probe_clock.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfers/transfer_center.hpp"
#include "transfers/transfers_list_model.hpp"
#include "transfers/transfers_view.hpp"

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr,
                     "usage: vandrel_transfers_probe FOLDER ACCOUNT_NAME BUCKET PREFIX JOBS\n");
        return 2;
    }
    using namespace vandrel;
    Preferences::registerDefaults();
    Preferences::setValue(PreferenceKey::maxTransfers, args[5].toInt());
    AccountStore store;
    QUuid accountID;
    for (const Account& account : store.accounts()) {
        if (account.name == args[2]) accountID = account.id;
    }
    if (accountID.isNull()) {
        std::fprintf(stderr, "no stored account named %s\n", qPrintable(args[2]));
        return 1;
    }
    TransferCenter center(store);
    TransfersView view(center);
    view.resize(380, 320);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return 1;
    PaintCounter counter;
    view.list()->viewport()->installEventFilter(&counter);
    int changes = 0;
    QObject::connect(view.model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });

    const auto start = std::chrono::steady_clock::now();
    const double guiStart = cpuSeconds(RUSAGE_THREAD);
    const double processStart = cpuSeconds(RUSAGE_SELF);
    // A plain event loop (QTest::qWaitFor would sleep between its turns), left when the
    // last transfer has ended.
    QEventLoop loop;
    bool walked = false;
    const auto check = [&] {
        if (walked && center.activeCount() == 0) loop.quit();
    };
    QObject::connect(&center, &TransferCenter::activeCountChanged, &loop, check);
    center.upload({args[1]}, accountID, args[3], args[4]).then(&loop, [&](const QList<Transfer*>&) {
        walked = true;
        check();
    });
    QTimer::singleShot(600'000, &loop, [&] {
        std::fprintf(stderr, "the uploads did not end within ten minutes\n");
        loop.quit();
    });
    loop.exec();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double gui = cpuSeconds(RUSAGE_THREAD) - guiStart;
    const double process = cpuSeconds(RUSAGE_SELF) - processStart;

    int finished = 0;
    for (const Transfer* transfer : center.transfers()) {
        if (transfer->state().kind() == TransferState::Kind::finished) ++finished;
    }
    std::printf(
        "wall_s=%.3f gui_cpu_s=%.3f cpu_s=%.3f rss_kib=%ld finished=%d paints=%d "
        "changes=%d\n",
        wall, gui, process, bench::peakRssKiB(), finished, counter.paints, changes);
    return finished == static_cast<int>(center.transfers().size()) ? 0 : 1;
}
