/*
 * Runs update checks. runCheck turns canCheck off and fetches the feed on a background thread with
 * a fresh stop token. Back on the GUI thread it turns canCheck back on, evaluates the status and
 * body into an UpdateCheckResult, stores the date of a successful check and emits checkFinished.
 * checkForUpdates shows every outcome in a dialog. The automatic path, driven by a single-shot
 * timer that rearms itself, shows only a newer version. Preferences keep the automatic flag and
 * the last check date between runs.
 */
#include "updates/updater.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>
#include <chrono>
#include <string>

#include "accounts/account_store.hpp"
#include "kestovar/http_session.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/background.hpp"
#include "updates/app_info.hpp"
#include "updates/update_feed.hpp"

namespace vandrel {

namespace {

using namespace std::chrono_literals;

constexpr auto kStartDelay = 20s;      // the first automatic check waits for a calm start
constexpr auto kRecheckInterval = 1h;  // then it looks every hour whether a day has passed
// One day in seconds, compared with the age of the last successful check.
constexpr qint64 kCheckIntervalSecs = 24 * 60 * 60;

// What the worker hands back: the HTTP status, or -1 when the address is not https, and the body.
struct FeedResponse {
    int status = 0;
    QByteArray body;
};

}  // namespace

Updater::Updater(QObject* parent) : Updater(AppInfo::updateFeed(), parent) {}

// The timer is single-shot and automaticCheck rearms it each time it fires.
Updater::Updater(QUrl feed, QObject* parent) : QObject(parent), feed_(std::move(feed)) {
    automaticTimer_.setSingleShot(true);
    connect(&automaticTimer_, &QTimer::timeout, this, &Updater::automaticCheck);
    scheduleAutomaticChecks();
}

Updater::~Updater() {
    stop_.request_stop();
}

bool Updater::automaticallyChecksForUpdates() {
    return Preferences::boolValue(PreferenceKey::automaticUpdateChecks, false);
}

void Updater::setAutomaticallyChecksForUpdates(bool enabled) {
    Preferences::setValue(PreferenceKey::automaticUpdateChecks, enabled);
    scheduleAutomaticChecks();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() {
    const QString stored = Preferences::stringValue(PreferenceKey::lastUpdateCheck);
    const QDateTime date = QDateTime::fromString(stored, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date;
}

bool Updater::automaticCheckDue(bool enabled, const std::optional<QDateTime>& lastCheck,
                                const QDateTime& now) {
    if (!enabled) return false;
    if (!lastCheck) return true;
    // secsTo is negative when the stored date lies after now, and that counts as due, so a date in
    // the future cannot block checks. A check 25 hours ago gives 90000 ≥ 86400, so a check is due.
    const qint64 age = lastCheck->secsTo(now);
    return age < 0 || age >= kCheckIntervalSecs;
}

void Updater::checkForUpdates(QWidget* parent) {
    // A request made while a check runs is dropped, not queued.
    if (!canCheck_) return;
    QPointer<QWidget> owner(parent);
    if (feed_.isEmpty()) {
        // Without a feed there is nothing to fetch: the result is emitted and shown at once, and
        // canCheck never changes.
        UpdateCheckResult result{UpdateCheckResult::Kind::notConfigured, {}, {}, {}};
        emit checkFinished(result);
        showResult(owner, result);
        return;
    }
    runCheck().then(this, [this, owner](const UpdateCheckResult& result) {
        // A dialog over a window closed meanwhile goes over no window.
        showResult(owner, result);
    });
}

QFuture<UpdateCheckResult> Updater::runCheck() {
    setCanCheck(false);
    // Each check gets a fresh stop source, so the destructor's stop request reaches the current
    // fetch.
    stop_ = std::stop_source();
    const std::stop_token stop = stop_.get_token();

    kestovar::HttpRequest request;
    request.method = "GET";
    // The request is built here on the GUI thread and captured by value, so the worker reads no
    // member of the Updater.
    request.url = feed_.toString(QUrl::FullyEncoded).toStdString();
    request.headers = {{"Accept", "application/json"},
                       {"User-Agent", "Vandrel/" + AppInfo::version().toStdString()}};
    request.idleTimeout = 30s;
    request.totalTimeout = 60s;
    // The https test is made here, but the refusal happens in the worker as status -1, so evaluate
    // handles it like any other outcome.
    const bool https = feed_.scheme() == QLatin1String("https") && !feed_.host().isEmpty();
    const auto mode = Preferences::boolValue(PreferenceKey::useSystemProxy)
                          ? kestovar::ProxyMode::systemProxy
                          : kestovar::ProxyMode::direct;

    return runInBackground([request, mode, https, stop] {
               // Only a verified TLS connection may say what the newest version is.
               if (!https) return FeedResponse{-1, {}};
               std::string body;
               kestovar::ResponseSink sink;
               sink.memory = &body;
               sink.memoryLimit = UpdateFeed::maximumSize;
               const kestovar::HttpResponse response = kestovar::sharedSession(mode)->send(
                   request, kestovar::RequestBody::none(), sink, stop);
               return FeedResponse{response.status, QByteArray::fromStdString(body)};
           })
        .then(this, [this](QFuture<FeedResponse> done) {
            // Checks are turned back on before the result is emitted, so a checkFinished handler
            // can already start another check.
            setCanCheck(true);
            UpdateCheckResult result;
            try {
                // result() rethrows an exception from the worker; the catch turns it into a failed
                // result with a described error.
                const FeedResponse response = done.result();
                result = evaluate(response.status, response.body);
            } catch (...) {
                result.kind = UpdateCheckResult::Kind::failed;
                result.error = AccountStore::describe(std::current_exception());
            }
            // Only a feed that was fetched and read counts as a check. A failure leaves the date
            // unchanged, so automatic checks try again on the next hourly tick.
            if (result.kind == UpdateCheckResult::Kind::upToDate ||
                result.kind == UpdateCheckResult::Kind::available) {
                Preferences::setValue(PreferenceKey::lastUpdateCheck,
                                      QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
                emit lastUpdateCheckDateChanged();
            }
            emit checkFinished(result);
            return result;
        });
}

UpdateCheckResult Updater::evaluate(int status, const QByteArray& body) {
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::failed;
    if (status == -1) {
        result.error = tr("The update feed's address must start with https://.");
        return result;
    }
    if (status != 200) {
        result.error = tr("The update feed answered with HTTP status %1.").arg(status);
        return result;
    }
    const std::optional<UpdateFeed> feed = UpdateFeed::parse(body);
    if (!feed) {
        result.error = tr("The update feed could not be read: it is not a valid feed document.");
        return result;
    }
    result.version = feed->version;
    // A build whose own version is not a number is older than any release.
    const int order = compareVersions(feed->version, AppInfo::version()).value_or(1);
    if (order > 0) {
        result.kind = UpdateCheckResult::Kind::available;
        result.url = feed->url;
    } else {
        result.kind = UpdateCheckResult::Kind::upToDate;
    }
    return result;
}

void Updater::setCanCheck(bool canCheck) {
    if (canCheck == canCheck_) return;
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck_);
}

void Updater::scheduleAutomaticChecks() {
    // With the flag off or no feed, the timer stops. Turning the flag on while the timer runs
    // keeps its current countdown.
    if (feed_.isEmpty() || !automaticallyChecksForUpdates()) {
        automaticTimer_.stop();
        return;
    }
    if (!automaticTimer_.isActive()) automaticTimer_.start(kStartDelay);
}

void Updater::automaticCheck() {
    // The timer is rearmed before any early return, so ticks continue hourly even when this one is
    // skipped or a check is already running.
    automaticTimer_.start(kRecheckInterval);
    if (!canCheck_ || feed_.isEmpty() ||
        !automaticCheckDue(automaticallyChecksForUpdates(), lastUpdateCheckDate(),
                           QDateTime::currentDateTimeUtc()))
        return;
    runCheck().then(this, [this](const UpdateCheckResult& result) {
        // Checks nobody asked for stay quiet unless there is something new.
        if (result.kind == UpdateCheckResult::Kind::available)
            showResult(QApplication::activeWindow(), result);
    });
}

void Updater::showResult(QWidget* parent, const UpdateCheckResult& result) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("updateResultDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("Software Update"));
    box->setTextFormat(Qt::PlainText);
    using Kind = UpdateCheckResult::Kind;
    switch (result.kind) {
        case Kind::upToDate:
            box->setIcon(QMessageBox::Information);
            box->setText(tr("You're up to date."));
            box->setInformativeText(
                tr("Vandrel %1 is the newest version available.").arg(AppInfo::version()));
            box->setStandardButtons(QMessageBox::Ok);
            break;
        case Kind::available: {
            box->setIcon(QMessageBox::Information);
            box->setText(tr("Version %1 is available.").arg(result.version));
            box->setInformativeText(tr("You have version %1.").arg(AppInfo::version()));
            QPushButton* open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
            open->setObjectName(QStringLiteral("openDownloadPageButton"));
            box->addButton(tr("Later"), QMessageBox::RejectRole);
            box->setDefaultButton(open);
            const QUrl page = result.url;
            // The button also closes the box as usual; this slot only opens the page, and the
            // connection ends with the box.
            connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
            box->setProperty("downloadPage", page);
            break;
        }
        case Kind::failed:
            box->setIcon(QMessageBox::Warning);
            box->setText(tr("Vandrel couldn't check for updates."));
            // The informative text is not plain text by itself: escape what the network said.
            box->setInformativeText(Qt::convertFromPlainText(result.error, Qt::WhiteSpaceNormal));
            box->setStandardButtons(QMessageBox::Ok);
            break;
        case Kind::notConfigured:
            box->setIcon(QMessageBox::Information);
            box->setText(tr("This build of Vandrel doesn't check for updates."));
            box->setInformativeText(
                tr("It was built without an update feed. Updates come from where you got "
                   "Vandrel, such as your distribution's packages."));
            box->setStandardButtons(QMessageBox::Ok);
            break;
    }
    // open() shows the box window-modal without blocking, and WA_DeleteOnClose frees it once it is
    // closed.
    box->open();
}

}  // namespace vandrel
