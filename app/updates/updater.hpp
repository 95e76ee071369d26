// Checks for new versions of the application: fetches the build's update feed (a small JSON
// document over HTTPS, see update_feed.hpp) and tells the user whether a newer version is
// available, with a button to its page. It never downloads or runs anything.
//
// One Updater lives on the GUI thread for the whole process, shared by every window. The feed
// is fetched off the GUI thread through Kestovar's HTTP layer (TLS always verified, the
// system proxy when the user chose it). The automatic-check flag and the date of the last
// successful check are preferences (automaticUpdateChecks, lastUpdateCheck); with the flag on,
// the feed is checked shortly after start and then at most once a day, and only a newer
// version is reported.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <stop_token>

class QWidget;

namespace vandrel {

// What one check found.
struct UpdateCheckResult {
    enum class Kind {
        upToDate,       // the feed's version is not newer than this build's
        available,      // the feed names a newer version
        failed,         // the feed could not be fetched or read; `error` says why
        notConfigured,  // this build has no update feed
    };

    Kind kind = Kind::failed;
    QString version;  // the feed's version (upToDate, available)
    QUrl url;         // the new version's page (available)
    QString error;    // failed: the text shown to the user
};

class Updater : public QObject {
    Q_OBJECT

public:
    // Checks the build's feed (AppInfo::updateFeed()).
    explicit Updater(QObject* parent = nullptr);
    // Checks `feed` instead; an empty address means no feed.
    Updater(QUrl feed, QObject* parent);
    // Stops a check still running; its result is dropped.
    ~Updater() override;

    // Whether a check may start now: false while one runs.
    bool canCheckForUpdates() const { return canCheck_; }
    // The user asked: checks the feed and shows the result in a dialog over `parent`
    // ("up to date", "version X is available", why it failed, or that there is no feed).
    // Does nothing while a check runs.
    void checkForUpdates(QWidget* parent);

    // Whether the feed is checked by itself (the preference automaticUpdateChecks, off unless
    // the user turns it on).
    static bool automaticallyChecksForUpdates();
    // Stores the flag; turning it on schedules a check when one is due.
    void setAutomaticallyChecksForUpdates(bool enabled);
    // When the feed was last fetched and read, by either kind of check; nothing before the
    // first one.
    static std::optional<QDateTime> lastUpdateCheckDate();

    // True when automatic checks are on and the last check is a day old, in the future
    // (the clock was turned back) or missing.
    static bool automaticCheckDue(bool enabled, const std::optional<QDateTime>& lastCheck,
                                  const QDateTime& now);

    QUrl feed() const { return feed_; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void lastUpdateCheckDateChanged();
    // Every check, user-initiated or automatic, ends here (before any dialog is shown).
    void checkFinished(const vandrel::UpdateCheckResult& result);

private:
    // Fetches and reads the feed; the future finishes on the GUI thread.
    QFuture<UpdateCheckResult> runCheck();
    UpdateCheckResult evaluate(int status, const QByteArray& body);
    void setCanCheck(bool canCheck);
    void scheduleAutomaticChecks();
    void automaticCheck();
    void showResult(QWidget* parent, const UpdateCheckResult& result);

    QUrl feed_;
    bool canCheck_ = true;
    std::stop_source stop_;
    QTimer automaticTimer_;
};

}  // namespace vandrel
