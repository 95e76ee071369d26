// A search by name through every folder below the one a browser shows (kestovar's
// searchObjects), with its matches as browser rows. Lives on the GUI thread.
//
// The search runs on the I/O pool, where its workers drop matches and the running totals into
// an inbox of their own; the GUI thread takes them out a few times a second, so a search that
// finds thousands of keys a second costs the window a handful of row insertions, not one event
// per page. Nothing of the running search points back at this object: stop(), start() and the
// destructor only ask it to stop (it ends within moments) and leave its inbox behind, so a
// late page is never applied and no callback reaches a destroyed object.
//
// The rows are those of the search started last; start() and clear() replace them
// (resultsReplaced), new matches are added at the end (resultsAppended).
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

#include "browser/entry.hpp"
#include "kestovar/r2_client.hpp"

class QTimer;

namespace vandrel {

class FolderSearch : public QObject {
    Q_OBJECT

public:
    enum class State {
        idle,      // no search: the browser shows its folder
        running,   // matches still arrive
        finished,  // every key below the folder was looked at (some ranges may have failed)
        stopped,   // stopped by the user; the matches found so far stay
        failed,    // the first listing failed: nothing could be searched
    };

    // How often the matches that arrived are taken into the rows.
    static constexpr int kDeliveryIntervalMs = 100;

    FolderSearch(kestovar::R2Client client, QString bucket, QObject* parent = nullptr);
    // Asks a running search to stop; its late matches are dropped.
    ~FolderSearch() override;

    // Searches every key below `prefix` for names matching `pattern` (see
    // kestovar::NameMatcher: a substring, or a glob with * and ?, blind to case and accents).
    // Stops the search before; an empty pattern clears instead.
    void start(const QString& prefix, const QString& pattern);
    // The last search again, from the start.
    void restart() { start(prefix_, pattern_); }
    // Stops a running search and keeps its rows (state stopped); otherwise nothing.
    void stop();
    // Stops, drops the rows and returns to idle.
    void clear();

    State state() const { return state_; }
    // Rows are shown (any state but idle).
    bool isActive() const { return state_ != State::idle; }
    bool isRunning() const { return state_ == State::running; }
    const QString& prefix() const { return prefix_; }
    const QString& pattern() const { return pattern_; }

    // The matches so far, in arrival order.
    const QList<Entry>& results() const { return results_; }
    // Keys looked at so far, and matches found (the rows, less those removed since).
    qint64 keysSeen() const { return keysSeen_; }
    qint64 found() const { return results_.size(); }
    // Seconds since the start; frozen when the search ends.
    double elapsedSeconds() const;
    // Ranges of keys that could not be listed, and the first one's error (AccountStore::
    // describe, with its details); the search went on without them.
    int failures() const { return failures_; }
    const std::optional<QString>& failureText() const { return failureText_; }
    const QString& failureDetails() const { return failureDetails_; }

    // Drops the rows of these entries, and for a folder every row below it (they were
    // deleted).
    void removeResults(const QList<Entry>& removed);
    // The row of `from` now has the key `to` (it was renamed).
    void renameResult(const QString& from, const QString& to);

signals:
    void resultsReplaced();
    void resultsAppended(qsizetype first, qsizetype count);
    // Keys looked at, matches or failures changed.
    void progressChanged();
    void stateChanged(vandrel::FolderSearch::State state);

private:
    struct Inbox;

    void deliver();
    void finish(State state);
    void setState(State state);
    void abandon();
    // Forgets the rows, counts and failures of the last search.
    void resetResults();

    const kestovar::R2Client client_;
    const QString bucket_;
    QTimer* delivery_;

    State state_ = State::idle;
    QString prefix_;
    QString pattern_;
    QList<Entry> results_;
    qint64 keysSeen_ = 0;
    int failures_ = 0;
    std::optional<QString> failureText_;
    QString failureDetails_;
    QElapsedTimer clock_;
    double elapsed_ = 0;

    // The search running now: its inbox, its stop, and a number that tells its end apart
    // from the end of one stopped before.
    std::shared_ptr<Inbox> inbox_;
    std::stop_source stop_;
    quint64 run_ = 0;
};

}  // namespace vandrel
