// Times the transfer queue's own bookkeeping on the GUI thread with many queued transfers:
// queueing them (a few start), cancelling them one at a time, retrying them all, clearing
// the ended ones, and a queue whose every transfer fails at its start; with the preferences
// at their defaults (maxTransfers 3). No transfer gets far:
// the started ones are stopped at the end, and bench/queue points every connection at a
// closed port on 127.0.0.1.
//
//   queue_bench [COUNT]     COUNT transfers (default 20000)
//
// Run inside tests/app/with_keyring.sh (the account's secret needs a Secret Service).
// Prints one line per step: "step<TAB>wall ms<TAB>CPU ms of the GUI thread<TAB>what".
#include <time.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "accounts/account_store.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "transfers/transfer_center.hpp"

using namespace vandrel;

namespace {

struct Timing {
    double wall = 0;  // milliseconds
    double cpu = 0;   // milliseconds of this thread's CPU time: what a busy machine cannot inflate
};

double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Timing timed(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    step();
    return {
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        threadCpuMilliseconds() - cpuStart};
}

void report(const char* step, Timing timing, const QString& what) {
    std::printf("%s\t%.2f\t%.2f\t%s\n", step, timing.wall, timing.cpu, qPrintable(what));
    std::fflush(stdout);
}

QList<DownloadItem> items(int count) {
    QList<DownloadItem> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        out.append(DownloadItem{QStringLiteral("bench/") + name, 1000, name});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // QSettings reads XDG_CONFIG_HOME once, on first use: set it before anything else.
    QTemporaryDir config;
    QTemporaryDir downloads;
    if (!config.isValid() || !downloads.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (count < 0) {
        std::fprintf(stderr, "usage: queue_bench [COUNT]\n");
        return 2;
    }

    Preferences::registerDefaults();
    Preferences::setValue(PreferenceKey::useSystemProxy, false);
    Preferences::setValue(PreferenceKey::notifyWhenDone, false);

    AccountStore store;
    Account account = Account::make();
    account.name = QStringLiteral("bench");
    account.accountID = QStringLiteral("bench");
    account.accessKeyID = QStringLiteral("KEY");
    try {
        store.save(account, QStringLiteral("secret"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "queue_bench: cannot store the secret: %s\n", e.what());
        return 1;
    }
    // For scale: making the records alone, without any queue.
    {
        std::vector<std::unique_ptr<Transfer>> records;
        records.reserve(count);
        const QUuid batch = QUuid::createUuid();
        report("records", timed([&] {
                   for (int i = 0; i < count; ++i) {
                       records.push_back(std::make_unique<Transfer>(
                           batch, Transfer::Kind::download, QStringLiteral("f.bin"),
                           QStringLiteral("bench"), QStringLiteral("bench/f.bin"), account.id,
                           QStringLiteral("/tmp/f.bin"), 1000));
                   }
               }),
               QStringLiteral("create %1 transfer records, no queue").arg(count));
    }

    TransferCenter center(store);
    const QString into = downloads.path();
    const QList<DownloadItem> planned = items(count);
    QList<Transfer*> queued;

    const Timing queueing = timed(
        [&] { queued = center.download(planned, account.id, QStringLiteral("bench"), into); });
    QList<Transfer*> waiting;
    for (Transfer* transfer : std::as_const(queued)) {
        if (transfer->state().kind() == TransferState::Kind::queued) waiting.append(transfer);
    }
    report("queue", queueing,
           QStringLiteral("queue %1 downloads; %2 start").arg(count).arg(count - waiting.size()));
    report("cancel", timed([&] {
               for (Transfer* transfer : std::as_const(waiting))
                   center.cancel(transfer);
           }),
           QStringLiteral("cancel %1 queued ones, one at a time").arg(waiting.size()));
    report("retry", timed([&] { center.retry(waiting); }),
           QStringLiteral("retry those %1 at once").arg(waiting.size()));
    report("count", timed([&] {
               volatile int sum = 0;
               for (int i = 0; i < count; ++i)
                   sum = sum + center.activeCount();
           }),
           QStringLiteral("read activeCount %1 times").arg(count));
    for (Transfer* transfer : std::as_const(waiting))
        center.cancel(transfer);
    report("clear", timed([&] { center.clearFinished(); }),
           QStringLiteral("clear %1 cancelled ones").arg(waiting.size()));
    // What the event loop does next: delete the removed records.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    report("orphaned", timed([&] {
               center.download(planned, QUuid::createUuid(), QStringLiteral("bench"), into);
           }),
           QStringLiteral("queue %1 downloads of a removed account: every one fails at its start")
               .arg(count));

    // Let the started transfers end (each is stopped, and its connection refused anyway)
    // before the process tears down what they run on.
    const QList<Transfer*> all = center.transfers();  // cancelling may remove some
    for (Transfer* transfer : all)
        center.cancel(transfer);
    QDeadlineTimer deadline(10'000);
    while (center.activeCount() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return center.activeCount() == 0 ? 0 : 1;
}
