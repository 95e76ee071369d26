#include "browser/browser_model.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_store.hpp"
#include "browser/browser_error.hpp"
#include "browser/download_planner.hpp"
#include "browser/remembered_prefixes.hpp"
#include "kestovar/r2_error.hpp"
#include "shared/background.hpp"
#include "shared/cancellation.hpp"

namespace vandrel {

using kestovar::R2ListPage;

namespace {

constexpr int kPageSize = 1000;
const std::string kDelimiter = "/";

using DeleteFailures = std::vector<std::pair<std::string, std::string>>;

struct DeleteOutcome {
    int submitted = 0;
    DeleteFailures failures;
};

// Hands a background result over on the GUI thread, or drops it once `context` is gone.
template <typename T>
QFuture<T> deliverTo(QObject* context, QFuture<T> work) {
    return work.then(context, [](T value) { return value; });
}

}  // namespace

BrowserModel::BrowserModel(const QUuid& accountID, const QString& bucket, kestovar::R2Client client,
                           QObject* parent)
    : QObject(parent),
      accountID_(accountID),
      bucket_(bucket),
      client_(std::move(client)),
      rememberKey_(RememberedPrefixes::key(accountID, bucket)),
      search_(new FolderSearch(client_, bucket_, this)) {
    // A remembered folder that no longer exists simply lists as empty.
    setPrefix(RememberedPrefixes::prefix(rememberKey_));
}

BrowserModel::~BrowserModel() {
    stop_.request_stop();
}

QList<Breadcrumb> BrowserModel::breadcrumbs() const {
    // Every crumb opens a real ancestor of the folder shown, so an empty piece (as in "a//b/")
    // is a crumb of its own: dropping it would make "b" open "a/b/", another folder.
    QList<Breadcrumb> crumbs{{bucket_, QString()}};
    const QStringList pieces = prefix_.split(QLatin1Char('/'));
    QString running;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i == pieces.size() - 1;
        // The piece after the closing "/" of a folder is no folder.
        if (last && pieces[i].isEmpty()) break;
        running += pieces[i];
        if (!last) running += QLatin1Char('/');
        crumbs.append({pieces[i], running});
    }
    return crumbs;
}

void BrowserModel::open(const QString& prefix) {
    if (prefix == prefix_) return;
    history_.append(prefix_);
    emit historyChanged();
    setPrefix(prefix);
    scheduleReload();
}

void BrowserModel::goBack() {
    if (history_.isEmpty()) return;
    QString previous = history_.takeLast();
    emit historyChanged();
    setPrefix(previous);
    scheduleReload();
}

QFuture<void> BrowserModel::reload() {
    const quint64 generation = ++generation_;
    const QString prefix = prefix_;
    setLoading(true);
    setError(std::nullopt);
    auto list = [client = client_, bucket = bucket_.toStdString(), prefix = prefix.toStdString(),
                 stop = stop_.get_token()] {
        return client.listObjects(bucket, prefix, kDelimiter, std::nullopt, kPageSize, stop);
    };
    return runInBackground(std::move(list))
        .then(this, [this, generation, prefix](QFuture<R2ListPage> done) {
            // A newer reload owns the rows. So does the one open() or goBack() has queued
            // when the folder changed after this request went out, even if it has not
            // started yet: rows of the folder left must not show under the new one.
            if (generation != generation_ || prefix != prefix_) return;
            try {
                R2ListPage page = done.result();
                replaceEntries(rows(page, prefix));
                setNextToken(std::move(page.nextContinuationToken));
            } catch (...) {
                replaceEntries({});
                setNextToken(std::nullopt);
                setError(AccountStore::describe(std::current_exception(),
                                                AccountStore::ErrorContext::listingFolder),
                         AccountStore::details(std::current_exception()));
            }
            setLoading(false);
        });
}

QFuture<void> BrowserModel::loadMore() {
    if (!nextToken_ || isLoading_) return QtFuture::makeReadyFuture();
    const quint64 generation = generation_;
    const QString prefix = prefix_;
    setLoading(true);
    auto list = [client = client_, bucket = bucket_.toStdString(), prefix = prefix.toStdString(),
                 token = nextToken_->toStdString(), stop = stop_.get_token()] {
        return client.listObjects(bucket, prefix, kDelimiter, token, kPageSize, stop);
    };
    return runInBackground(std::move(list))
        .then(this, [this, generation, prefix](QFuture<R2ListPage> done) {
            // A reload started since (or queued by a change of folder) owns the rows, the
            // loading flag and the error text: a page or a failure of the listing it
            // replaced would only confuse them.
            if (generation != generation_ || prefix != prefix_) return;
            try {
                R2ListPage page = done.result();
                appendEntries(rows(page, prefix));
                setNextToken(std::move(page.nextContinuationToken));
                // The page that failed before has now been fetched.
                setError(std::nullopt);
            } catch (...) {
                setError(AccountStore::describe(std::current_exception(),
                                                AccountStore::ErrorContext::listingFolder),
                         AccountStore::details(std::current_exception()));
            }
            setLoading(false);
        });
}

QFuture<void> BrowserModel::createFolder(const QString& name) {
    QString trimmed = name.trimmed();
    while (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed.isEmpty()) return QtFuture::makeReadyFuture();

    auto create = [client = client_, bucket = bucket_.toStdString(),
                   folder = (prefix_ + trimmed + QLatin1Char('/')).toStdString(),
                   stop = stop_.get_token()] { client.createFolder(bucket, folder, stop); };
    return runInBackground(std::move(create)).then(this, [this] { return reload(); }).unwrap();
}

std::optional<QString> BrowserModel::renamedKey(const Entry& entry, const QString& newName) {
    QString trimmed = newName.trimmed();
    if (entry.isFolder() || trimmed.isEmpty() || trimmed.contains(QLatin1Char('/')) ||
        trimmed == entry.name()) {
        return std::nullopt;
    }
    // The object keeps its folder. That is the folder shown, except for a row of the folder
    // just left while the new one's listing is still under way: it must not move along.
    const QString folder = entry.key.left(entry.key.size() - entry.name().size());
    return folder + trimmed;
}

QFuture<bool> BrowserModel::objectExists(const QString& key) {
    auto head = [client = client_, bucket = bucket_.toStdString(), key = key.toStdString(),
                 stop = stop_.get_token()] {
        try {
            client.headObject(bucket, key, stop);
            return true;
        } catch (const kestovar::R2Error& e) {
            if (e.status() == 404) return false;
            throw;
        }
    };
    return deliverTo(this, runInBackground(std::move(head)));
}

QFuture<void> BrowserModel::rename(const Entry& entry, const QString& newName) {
    const std::optional<QString> to = renamedKey(entry, newName);
    if (!to) return QtFuture::makeReadyFuture();
    // The copy may succeed and the delete fail: both objects exist then. The folder is
    // listed either way (the new row shows), and the failure says what is left.
    auto move = [client = client_, bucket = bucket_.toStdString(), from = entry.key.toStdString(),
                 to = to->toStdString(), stop = stop_.get_token()] {
        client.copyObject(bucket, from, to, std::nullopt, stop);
        try {
            client.deleteObject(bucket, from, stop);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    const QString oldName = entry.name();
    const QString copyName = to->mid(to->lastIndexOf(QLatin1Char('/')) + 1);
    return runInBackground(std::move(move))
        .then(this,
              [this, oldName, copyName](std::exception_ptr leftOver) {
                  QFuture<void> listed = reload();
                  if (!leftOver || isCancellation(leftOver)) return listed;
                  const QString text =
                      tr("“%1” was copied, but “%2” could not be removed: %3")
                          .arg(copyName, oldName, AccountStore::describe(leftOver));
                  return listed.then([text] { throw BrowserError(text); });
              })
        .unwrap();
}

QFuture<int> BrowserModel::deleteEntries(const QList<Entry>& entries) {
    std::vector<std::string> objects, folders;
    for (const Entry& entry : entries) {
        (entry.isFolder() ? folders : objects).push_back(entry.key.toStdString());
    }
    auto remove = [client = client_, bucket = bucket_.toStdString(), keys = std::move(objects),
                   folders = std::move(folders), stop = stop_.get_token()]() mutable {
        for (const std::string& folder : folders) {
            std::vector<std::string> below = client.allKeys(bucket, folder, stop);
            keys.insert(keys.end(), below.begin(), below.end());
        }
        DeleteOutcome outcome;
        outcome.submitted = static_cast<int>(keys.size());
        outcome.failures = client.deleteObjects(bucket, keys, stop);
        return outcome;
    };
    return runInBackground(std::move(remove))
        .then(this,
              [this](DeleteOutcome outcome) {
                  // Reloaded either way: some keys may be gone even when others were refused.
                  return reload().then(this, [outcome]() -> int {
                      if (outcome.failures.empty()) return outcome.submitted;
                      const auto& [key, text] = outcome.failures.front();
                      QString message =
                          tr("%1 not deleted, e.g. %2: %3")
                              .arg(QString::number(outcome.failures.size()),
                                   QString::fromStdString(key), QString::fromStdString(text));
                      throw kestovar::R2Error::service(200, "DeleteFailed", message.toStdString());
                  });
              })
        .unwrap();
}

QFuture<DownloadPlan> BrowserModel::downloadItems(const QList<Entry>& entries,
                                                  DownloadPlanner::Base base) {
    auto plan = [client = client_, bucket = bucket_, prefix = prefix_, entries, base,
                 stop = stop_.get_token()] {
        return DownloadPlanner::plan(client, bucket, prefix, entries, stop, base);
    };
    return deliverTo(this, runInBackground(std::move(plan)));
}

void BrowserModel::setPrefix(const QString& prefix) {
    // A search belongs to the folder it started from.
    search_->clear();
    prefix_ = prefix;
    RememberedPrefixes::remember(prefix_, rememberKey_);
    emit prefixChanged(prefix_);
}

void BrowserModel::replaceEntries(QList<Entry> entries) {
    entries_ = std::move(entries);
    emit entriesReplaced();
}

void BrowserModel::appendEntries(QList<Entry> entries) {
    if (entries.isEmpty()) return;
    const qsizetype first = entries_.size();
    entries_.append(std::move(entries));
    emit entriesAppended(first, entries_.size() - first);
}

void BrowserModel::setLoading(bool isLoading) {
    if (isLoading_ == isLoading) return;
    isLoading_ = isLoading;
    emit loadingChanged(isLoading_);
}

void BrowserModel::setError(std::optional<QString> error, QString details) {
    if (!error) details.clear();
    if (error_ == error && errorDetails_ == details) return;
    error_ = std::move(error);
    errorDetails_ = std::move(details);
    emit errorChanged();
}

void BrowserModel::setNextToken(std::optional<std::string> token) {
    std::optional<QString> next;
    if (token) next = QString::fromStdString(*token);
    if (nextToken_ == next) return;
    nextToken_ = std::move(next);
    emit nextTokenChanged();
}

void BrowserModel::scheduleReload() {
    // On a later turn of the event loop; dropped with the model.
    QMetaObject::invokeMethod(
        this, [this] { reload(); }, Qt::QueuedConnection);
}

QList<Entry> BrowserModel::rows(const R2ListPage& page, const QString& folder) {
    QList<Entry> rows;
    rows.reserve(static_cast<qsizetype>(page.folders.size() + page.objects.size()));
    for (const std::string& folder : page.folders)
        rows.append(Entry::folder(QString::fromStdString(folder)));
    const std::string prefix = folder.toStdString();
    for (const kestovar::R2Object& object : page.objects) {
        if (object.key == prefix) continue;  // the marker of the folder shown
        rows.append(Entry::object(object));
    }
    return rows;
}

}  // namespace vandrel
