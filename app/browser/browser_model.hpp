// The state of one bucket being browsed, and the folder-level operations on it. Lives on the
// GUI thread; every request runs on the I/O pool and its answer is applied back here.
//
// A folder is a key prefix ending in "/"; the root is "". Listings use the delimiter "/", a
// page of 1000 keys at a time. Answers are applied only when no reload has started since
// their request was made (the generation rule) and the folder listed is still the one shown,
// so the newest reload always wins.
//
// Operations the caller awaits return a QFuture. A failure carries the error itself, for
// AccountStore::describe. Destroying the model stops its requests and drops their answers;
// the futures of its operations then end cancelled, never failed.
//
// Rows change in two ways, each with its own signal, so an item model over entries() can
// insert rows after loadMore() instead of resetting (and a table keeps its selection):
// entriesReplaced() when a reload applies its answer, entriesAppended() when loadMore()
// adds a page. Both are emitted after the change, so such an item model keeps its own row
// count until it hears of one.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <stop_token>

#include "browser/breadcrumb.hpp"
#include "browser/download_planner.hpp"
#include "browser/entry.hpp"
#include "browser/folder_search.hpp"
#include "kestovar/r2_client.hpp"
#include "transfers/download_item.hpp"

namespace vandrel {

class BrowserModel : public QObject {
    Q_OBJECT

public:
    // Shows the folder remembered for this account and bucket (see RememberedPrefixes), or
    // the root. Starts no listing: the view calls reload() when it appears.
    BrowserModel(const QUuid& accountID, const QString& bucket, kestovar::R2Client client,
                 QObject* parent = nullptr);
    // Stops every request still running.
    ~BrowserModel() override;

    const QUuid& accountID() const { return accountID_; }
    const QString& bucket() const { return bucket_; }
    const kestovar::R2Client& client() const { return client_; }

    // The folder shown.
    const QString& prefix() const { return prefix_; }
    // The rows listed so far, in listing order: each page's folders, then its objects.
    const QList<Entry>& entries() const { return entries_; }
    // A listing of this model is under way.
    bool isLoading() const { return isLoading_; }
    // The text of the last failed listing, and what lies behind it (AccountStore::details).
    const std::optional<QString>& error() const { return error_; }
    const QString& errorDetails() const { return errorDetails_; }
    // Present exactly when more rows can be fetched with loadMore().
    const std::optional<QString>& nextToken() const { return nextToken_; }
    bool canLoadMore() const { return nextToken_.has_value(); }
    // The search through the folders below the one shown; cleared whenever another folder
    // is shown, stopped with the model.
    FolderSearch& search() const { return *search_; }
    // Folders left by open(), most recent last; goBack() returns to them.
    qsizetype historyLength() const { return history_.size(); }
    bool canGoBack() const { return !history_.isEmpty(); }
    // (bucket, ""), then one step per folder of the prefix: "a/b/" in bucket "photos" gives
    // (photos, ""), (a, "a/"), (b, "a/b/"). Each opens an ancestor of the prefix (or the prefix
    // itself), so "a//b/" gives (a, "a/"), ("", "a//"), (b, "a//b/").
    QList<Breadcrumb> breadcrumbs() const;

    // Shows another folder: remembers the current one for goBack() and starts a reload on
    // the next turn of the event loop. Opening the folder shown does nothing.
    void open(const QString& prefix);
    // Returns to the folder shown before the last open(), and reloads; nothing without one.
    void goBack();
    // Lists the first page of the folder shown. Never fails: a failure clears the rows and
    // sets error(). Finishes once the answer has been applied or found stale.
    QFuture<void> reload();
    // Appends the next page; nothing while a listing runs or when there is no next page. A
    // failure keeps rows and token (so the same page can be asked for again) and sets error();
    // the page fetched afterwards clears it.
    QFuture<void> loadMore();

    // Creates the folder `name` below the folder shown, then reloads. White space, then
    // slashes, are trimmed from both ends; "a/b" makes nested folders; an empty result does
    // nothing.
    QFuture<void> createFolder(const QString& name);
    // The key rename() would give the object, or nothing when it would do nothing.
    static std::optional<QString> renamedKey(const Entry& entry, const QString& newName);
    // Whether an object with this key exists (a HEAD request). Other failures fail the future.
    QFuture<bool> objectExists(const QString& key);
    // Gives an object a new name in its own folder (a copy, then a delete of the old key),
    // then reloads. A folder, an empty name, one with "/" or the same name: nothing happens.
    QFuture<void> rename(const Entry& entry, const QString& newName);
    // Deletes the objects, and everything below the folders (their markers included), then
    // reloads. Gives the number of keys submitted. When the service refuses some keys the
    // folder is reloaded still, and the future fails with the service error "DeleteFailed".
    QFuture<int> deleteEntries(const QList<Entry>& entries);
    // What downloading these rows fetches, with paths relative to the folder shown (or, for
    // rows found by a search, each folder and file under its own name), and the keys it
    // leaves out because they would land outside the download folder.
    QFuture<DownloadPlan> downloadItems(
        const QList<Entry>& entries,
        DownloadPlanner::Base base = DownloadPlanner::Base::shownFolder);

signals:
    void prefixChanged(const QString& prefix);
    // All rows were replaced (a reload, also of another folder, or a failed one that cleared
    // them); an item model resets.
    void entriesReplaced();
    // loadMore() appended `count` (at least one) rows, the first at index `first`; the rows
    // before it are unchanged.
    void entriesAppended(qsizetype first, qsizetype count);
    void loadingChanged(bool isLoading);
    void errorChanged();
    void nextTokenChanged();
    void historyChanged();

private:
    void setPrefix(const QString& prefix);
    void replaceEntries(QList<Entry> entries);
    void appendEntries(QList<Entry> entries);
    void setLoading(bool isLoading);
    void setError(std::optional<QString> error, QString details = {});
    void setNextToken(std::optional<std::string> token);
    void scheduleReload();
    static QList<Entry> rows(const kestovar::R2ListPage& page, const QString& folder);

    const QUuid accountID_;
    const QString bucket_;
    const kestovar::R2Client client_;
    const QString rememberKey_;
    std::stop_source stop_;
    FolderSearch* search_;

    QString prefix_;
    QList<Entry> entries_;
    bool isLoading_ = false;
    std::optional<QString> error_;
    QString errorDetails_;
    std::optional<QString> nextToken_;
    QStringList history_;
    quint64 generation_ = 0;
};

}  // namespace vandrel
