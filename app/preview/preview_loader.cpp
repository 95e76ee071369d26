/*
 * Runs one preview load at a time, each tagged with the value of run_ it started under. stop()
 * increments run_, and every callback compares its captured run with the current one before
 * touching any state, so outcomes of superseded loads are dropped. start() either queues the icon
 * outcome or hands the entry to PreviewFetcher and watches the returned future. The fetched file
 * is then decoded with PreviewRules::contentOf through runInBackground, and report() clears
 * running_ and fetch_ before emitting finished().
 */
#include "preview/preview_loader.hpp"

#include <QFutureWatcher>
#include <QMetaObject>
#include <exception>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "preview/preview_fetcher.hpp"
#include "shared/background.hpp"

namespace vandrel {

PreviewLoader::PreviewLoader(BrowserModel& model, QSize box, QObject* parent)
    : QObject(parent), model_(model), box_(box) {}

void PreviewLoader::start(const Entry& entry) {
    stop();
    // Taken after stop() has incremented run_, so it differs from every earlier load's tag; for
    // example run_ 3 becomes 4, and callbacks of run 3 then return early.
    const quint64 run = run_;
    running_ = true;
    if (!PreviewRules::fetches(entry)) {
        // Reported on the next turn, as every other outcome.
        QMetaObject::invokeMethod(
            this, [this, run] { report(run, PreviewContent::ofIcon()); }, Qt::QueuedConnection);
        return;
    }
    fetch_ = PreviewFetcher::of(model_).fetch(entry);
    // A watcher hears of every end, a cancellation included (a continuation would not).
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run, entry] {
        // deleteLater rather than delete, because this lambda runs inside the watcher's own
        // finished() signal.
        watcher->deleteLater();
        // A stop() or a newer start() since this fetch began has raised run_.
        if (run != run_) return;
        const QFuture<QString> done = watcher->future();
        // Checked before cancellation, so a fetch that failed reports a failure rather than
        // nothing.
        if (std::exception_ptr error = failureOf(done)) {
            report(run, PreviewContent::ofFailure(AccountStore::describe(error)));
            return;
        }
        if (done.isCanceled() || done.resultCount() == 0) {
            // Stopped by a newer preview of the model: nothing to show for this one.
            running_ = false;
            fetch_ = {};
            return;
        }
        const QString file = done.result();
        // The box is captured by value, so the worker reads no member of this object.
        runInBackground([entry, file, box = box_] {
            return PreviewRules::contentOf(entry, file, box);
        }).then(this, [this, run](QFuture<PreviewContent> read) {
            try {
                // result() rethrows an exception thrown by contentOf; the catch turns it into a
                // failure outcome.
                report(run, read.result());
            } catch (...) {
                report(run,
                       PreviewContent::ofFailure(AccountStore::describe(std::current_exception())));
            }
        });
    });
    // Set after the connection, so a future that has already finished still delivers finished() to
    // the lambda.
    watcher->setFuture(fetch_);
}

void PreviewLoader::stop() {
    ++run_;
    running_ = false;
    // Only a fetch still in flight is cancelled; fetch_ is cleared in every case.
    if (fetch_.isValid() && !fetch_.isFinished()) fetch_.cancel();
    fetch_ = {};
}

void PreviewLoader::report(quint64 run, const PreviewContent& content) {
    if (run != run_) return;
    running_ = false;
    fetch_ = {};
    emit finished(content);
}

}  // namespace vandrel
