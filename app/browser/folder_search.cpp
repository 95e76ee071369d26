/*
 * Runs a name search in the background and feeds its matches to the GUI thread in batches. The
 * worker lambda owns copies of the client, bucket, prefix and pattern, plus a shared inbox; its
 * callbacks turn matches into rows and append them under the inbox mutex. A timer on the GUI
 * thread calls deliver at each interval to move those rows into results_ and emit signals, and one
 * last deliver runs when the work completes. Each start or abandon increments run_, so a
 * completion from an older run sees a different number and does nothing.
 */
#include "browser/folder_search.hpp"

#include <QSet>
#include <QTimer>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_store.hpp"
#include "kestovar/r2_search.hpp"
#include "shared/background.hpp"
#include "shared/cancellation.hpp"

namespace vandrel {

// What the workers of one search leave for the GUI thread. Shared with them, so it outlives
// this object when they are slow to notice a stop.
struct FolderSearch::Inbox {
    std::mutex mutex;
    QList<Entry> rows;
    kestovar::SearchProgress progress;
    int failures = 0;
    std::exception_ptr firstFailure;
};

FolderSearch::FolderSearch(kestovar::R2Client client, QString bucket, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      bucket_(std::move(bucket)),
      delivery_(new QTimer(this)) {
    delivery_->setInterval(kDeliveryIntervalMs);
    connect(delivery_, &QTimer::timeout, this, &FolderSearch::deliver);
}

FolderSearch::~FolderSearch() {
    // Only requests the stop; the worker writes solely into its own inbox, which it keeps alive.
    stop_.request_stop();
}

void FolderSearch::start(const QString& prefix, const QString& pattern) {
    if (pattern.isEmpty()) {
        clear();
        return;
    }
    // The previous run is abandoned before any field is replaced, so its completion handler finds
    // run_ changed and returns.
    abandon();
    prefix_ = prefix;
    pattern_ = pattern;
    resetResults();
    elapsed_ = 0;
    clock_.start();
    // A fresh source is needed: abandon already requested a stop on the old one, and that request
    // would stop the new worker at once.
    stop_ = std::stop_source();
    auto inbox = std::make_shared<Inbox>();
    inbox_ = inbox;
    const quint64 run = run_;
    state_ = State::running;
    emit resultsReplaced();
    emit progressChanged();
    emit stateChanged(state_);

    // Everything is captured by value and this is not captured, so the work never reaches this
    // object.
    auto work = [client = client_, bucket = bucket_.toStdString(), prefix = prefix.toStdString(),
                 pattern = pattern.toStdString(), inbox, stop = stop_.get_token()] {
        const kestovar::NameMatcher matcher(pattern);
        kestovar::SearchHandlers handlers;
        // Called one at a time, from the workers: the rows are made there, off the GUI thread.
        handlers.onMatches = [&inbox](std::vector<kestovar::SearchMatch>& matches,
                                      const kestovar::SearchProgress& progress) {
            QList<Entry> rows;
            rows.reserve(qsizetype(matches.size()));
            for (const kestovar::SearchMatch& match : matches) {
                rows.append(match.isFolder()
                                ? Entry::folder(QString::fromStdString(match.object.key))
                                : Entry::object(match.object));
            }
            // Rows are built before the lock is taken, so the lock is held only for the append and
            // the progress copy.
            std::lock_guard lock(inbox->mutex);
            inbox->rows.append(std::move(rows));
            inbox->progress = progress;
        };
        handlers.onFailure = [&inbox](const kestovar::SearchFailure& failure) {
            std::lock_guard lock(inbox->mutex);
            ++inbox->failures;
            // Only the first error is kept; later ones just raise the count.
            if (!inbox->firstFailure) inbox->firstFailure = failure.error;
        };
        kestovar::searchObjects(client, bucket, prefix, matcher, handlers, stop);
    };
    whenFinished(runInBackground(std::move(work)), this, [this, run](QFuture<void> done) {
        if (run != run_) return;  // stopped or replaced meanwhile
        // Takes the rows that arrived since the last timer tick before the state changes.
        deliver();
        // A cancellation error ends the run as finished, not failed.
        if (std::exception_ptr error = failureOf(done); error && !isCancellation(error)) {
            failureText_ = AccountStore::describe(error, AccountStore::ErrorContext::listingFolder);
            failureDetails_ = AccountStore::details(error);
            finish(State::failed);
            return;
        }
        finish(State::finished);
    });
    // The timer starts only after the state and signals are set, so the first tick already belongs
    // to this run.
    delivery_->start();
}

void FolderSearch::stop() {
    if (state_ != State::running) return;
    // Delivers first, because abandon drops the inbox and any rows still waiting in it.
    deliver();
    abandon();
    finish(State::stopped);
}

void FolderSearch::clear() {
    abandon();
    // Idle with no rows means nothing visible changes, so no signals are sent.
    const bool hadRows = state_ != State::idle || !results_.isEmpty();
    resetResults();
    if (!hadRows) return;
    state_ = State::idle;
    emit resultsReplaced();
    emit progressChanged();
    emit stateChanged(state_);
}

double FolderSearch::elapsedSeconds() const {
    // Reads the live clock while running; after finish, the value frozen there is returned.
    return state_ == State::running ? double(clock_.elapsed()) / 1000.0 : elapsed_;
}

void FolderSearch::resetResults() {
    results_.clear();
    keysSeen_ = 0;
    failures_ = 0;
    failureText_.reset();
    failureDetails_.clear();
}

void FolderSearch::abandon() {
    stop_.request_stop();
    inbox_.reset();
    ++run_;
    delivery_->stop();
}

void FolderSearch::deliver() {
    if (!inbox_) return;
    QList<Entry> rows;
    kestovar::SearchProgress progress;
    int failures = 0;
    std::exception_ptr firstFailure;
    {
        std::lock_guard lock(inbox_->mutex);
        // Swapping empties the inbox's rows in one step. Progress and failure counts are running
        // totals, so they are only copied.
        rows.swap(inbox_->rows);
        progress = inbox_->progress;
        failures = inbox_->failures;
        firstFailure = inbox_->firstFailure;
    }
    // Compared before keysSeen_ and failures_ are updated below, so a change in any of them still
    // emits progressChanged.
    const bool changed = !rows.isEmpty() || progress.keysSeen != keysSeen_ || failures != failures_;
    if (!rows.isEmpty()) {
        // With 10 rows already present and 3 new ones, this emits resultsAppended(10, 3).
        const qsizetype first = results_.size();
        results_.append(std::move(rows));
        emit resultsAppended(first, results_.size() - first);
    }
    keysSeen_ = progress.keysSeen;
    if (failures != failures_) {
        failures_ = failures;
        // The text of the first failure is kept once set; later deliveries leave it alone.
        if (!failureText_ && firstFailure) {
            failureText_ =
                AccountStore::describe(firstFailure, AccountStore::ErrorContext::listingFolder);
            failureDetails_ = AccountStore::details(firstFailure);
        }
    }
    if (changed) emit progressChanged();
}

void FolderSearch::finish(State state) {
    elapsed_ = double(clock_.elapsed()) / 1000.0;
    inbox_.reset();
    delivery_->stop();
    setState(state);
    emit progressChanged();
}

void FolderSearch::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state_);
}

void FolderSearch::removeResults(const QList<Entry>& removed) {
    if (removed.isEmpty() || results_.isEmpty()) return;
    QSet<QString> keys;
    QStringList folders;
    for (const Entry& entry : removed) {
        keys.insert(entry.key);
        if (entry.isFolder()) folders.append(entry.key);
    }
    // A folder key ends in "/", so startsWith matches only rows below it: "a/" drops "a/x" but not
    // "ab/x".
    const qsizetype dropped = results_.removeIf([&](const Entry& row) {
        if (keys.contains(row.key)) return true;
        for (const QString& folder : folders) {
            if (row.key.startsWith(folder)) return true;
        }
        return false;
    });
    // Sends no signals when no row matched.
    if (dropped == 0) return;
    emit resultsReplaced();
    emit progressChanged();
}

void FolderSearch::renameResult(const QString& from, const QString& to) {
    for (Entry& row : results_) {
        // Stops at the first row whose key equals from.
        if (row.key != from) continue;
        row.key = to;
        emit resultsReplaced();
        return;
    }
}

}  // namespace vandrel
