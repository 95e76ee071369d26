// The application's queue of uploads and downloads: one instance for the whole application,
// living on the GUI thread and shared by every window.
//
// It turns dropped files and planned downloads into Transfer records, runs at most
// maxTransfers of them at once (oldest first) through the storage client off the GUI thread,
// forwards their progress, and when the last transfer of a batch has ended it puts the links
// of the uploaded files on the clipboard, reveals downloaded files, posts a notification and
// removes finished rows, each as the preferences say. Preferences are read when needed.
//
// Every transfer records its multipart upload or partial download in the file of unfinished
// transfers, so that what a crash or a kill interrupts can be continued: restoreInterrupted()
// shows what an earlier run left as interrupted rows, which the user resumes or removes.
//
// Bookkeeping is kept as transfers change state (queued ones by their place in the list,
// running and active counts, each batch's members), so starting, ending and counting cost
// no walk over the whole list: a queue of tens of thousands stays responsive.
#pragma once

#include <atomic>

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kestovar/r2_client.hpp"
#include "kestovar/unfinished_transfers.hpp"
#include "transfers/download_item.hpp"
#include "transfers/folder_ref.hpp"
#include "transfers/interrupted_transfers.hpp"
#include "transfers/transfer.hpp"
#include "transfers/transfer_paths.hpp"
#include "transfers/upload_plan.hpp"

namespace vandrel {

class AccountStore;
class FileRevealer;

class TransferCenter : public QObject {
    Q_OBJECT

public:
    // The account and bucket of the upload that ended last.
    struct UploadTarget {
        QUuid accountID;
        QString bucket;
        bool operator==(const UploadTarget&) const = default;
    };
    // Shows the given files (absolute paths) selected in the file manager.
    using RevealHandler = std::function<void(const QStringList& files)>;
    // Expands dropped paths into what to upload; called off the GUI thread.
    using UploadPlanner = std::function<std::vector<UploadPlan>(const QStringList& paths)>;
    // The client a transfer of the account runs on; nothing when the account cannot be used.
    using ClientSource = std::function<std::optional<kestovar::R2Client>(const QUuid& accountID)>;

    explicit TransferCenter(AccountStore& store, QObject* parent = nullptr);
    // Stops whatever still runs (multipart uploads are aborted on the service).
    ~TransferCenter() override;

    AccountStore& store() const { return store_; }
    // Every transfer not yet removed, oldest first. The center owns them; a removed one is
    // deleted later, so hold it in a QPointer across event-loop turns.
    const QList<Transfer*>& transfers() const { return transfers_; }
    // Queued and running transfers.
    int activeCount() const { return active_; }
    // Counts ended uploads, whatever their outcome; lastUpload() says where the last one went.
    int uploadGeneration() const { return uploadGeneration_; }
    std::optional<UploadTarget> lastUpload() const { return lastUpload_; }
    // The folder a browser shows; kept for files handed to the application from outside.
    std::optional<FolderRef> currentFolder() const { return currentFolder_; }
    void setCurrentFolder(const std::optional<FolderRef>& folder);

    // Queues one upload per file of `paths` (files, and folders expanded by files()) to the
    // key prefix + relative path, as one batch. Folders are walked off the GUI thread; batches
    // join the queue in call order, and a walk that fails ends only its own batch. What a
    // walk skipped (a folder it could not read, a name that is not valid UTF-8) joins the
    // batch as a refused, failed transfer naming it. The future gives the new transfers once
    // they are queued.
    QFuture<QList<Transfer*>> upload(const QStringList& paths, const QUuid& accountID,
                                     const QString& bucket, const QString& prefix);
    // The same for files walked already (UploadPlan::of), each to prefix + its relativePath.
    QFuture<QList<Transfer*>> upload(std::vector<UploadPlan> planned, const QUuid& accountID,
                                     const QString& bucket, const QString& prefix);
    // Queues one download per item into the folder `into`, as one batch; returns the new
    // transfers. An item whose relative path could land outside `into` is not fetched: its
    // transfer fails at once.
    QList<Transfer*> download(const QList<DownloadItem>& items, const QUuid& accountID,
                              const QString& bucket, const QString& into);
    // Stops a queued or running transfer; an ended one is left alone. A queued one is
    // cancelled at once and may end its batch; a running one ends when its work has stopped.
    void cancel(Transfer* transfer);
    // Puts a failed or cancelled transfer back in the queue with its progress reset; a refused
    // one stays as it is.
    void retry(Transfer* transfer);
    // The same for many at once, starting what may start once at the end ("Retry All").
    void retry(const QList<Transfer*>& transfers);
    // Removes every transfer that has ended (finished, cancelled, failed); queued, running and
    // interrupted ones stay.
    void clearFinished();

    // Where every transfer records what it leaves unfinished: one file for the application,
    // UnfinishedTransfers::defaultPath() (under XDG_CONFIG_HOME).
    const std::shared_ptr<kestovar::UnfinishedTransfers>& unfinished() const { return unfinished_; }
    // Adds an interrupted row for every transfer an earlier run of the accounts known now
    // left unfinished, after cleaning up those older than a week (InterruptedTransfers::
    // collect). The file is read and the service asked off the GUI thread; the future
    // finishes once the rows are in the list. An entry that a transfer already in the list
    // covers (same direction, account, bucket, key and local file) gets no row.
    QFuture<void> restoreInterrupted();
    // The interrupted transfers in the list.
    int interruptedCount() const { return static_cast<int>(interrupted_.size()); }
    // Puts interrupted transfers in the queue: the library continues each from what the
    // service or its temporary file holds. One that a transfer in the queue already covers
    // leaves the list instead. Other transfers are left alone.
    void resume(Transfer* transfer);
    void resume(const QList<Transfer*>& transfers);
    // Every interrupted transfer, oldest first ("Resume All").
    void resumeAll();
    // Forgets an interrupted transfer: it leaves the list at once, then off the GUI thread
    // its upload is aborted on the service, or its temporary file deleted, and its entry
    // leaves the file. The future fails as InterruptedTransfers::discard throws (the entry
    // then stays in the file); it finishes at once for a transfer that is not interrupted.
    QFuture<void> removeInterrupted(Transfer* transfer);

    // What an upload of `location` covers: the same rule vandrel-cli follows.
    static LocalFiles files(const QString& location);

    // Shows files selected in the file manager (the reveal action of a finished download).
    void reveal(const QStringList& files);
    // Replaces how files are revealed (tests observe it this way).
    void setRevealHandler(RevealHandler handler);
    // Replaces how dropped paths are expanded (UploadPlan::of); tests inject failing walks.
    void setUploadPlanner(UploadPlanner planner);
    // Replaces where transfers get their client (AccountStore::client); tests hand out
    // clients on a scripted session.
    void setClientSource(ClientSource source);

    // The progress callback handed to the library for the current run of `transfer`. It may
    // be called on any thread; each report moves to the GUI thread and is dropped there when
    // the transfer is gone or no longer in that run.
    static kestovar::ProgressCallback progressReporter(Transfer* transfer);

signals:
    // Finer changes of transfers(), for item models that insert and remove rows rather than
    // reset (and so keep their selection). Positions are indexes of transfers() (oldest
    // first); a view listing newest first shows index i at row count - 1 - i. Handlers must
    // not change the list while these are sent.
    //
    // New transfers are about to take positions first…last, always at the end of the list
    // (beginInsertRows); then they are there (endInsertRows).
    void transfersAboutToBeAdded(int first, int last);
    void transfersAdded(int first, int last);
    // The transfers at first…last, still in the list (ids readable), are about to leave it
    // (beginRemoveRows); then they are gone (endRemoveRows) and will be deleted later. A
    // removal of scattered transfers comes as one pair per run of neighbours, the last run
    // first, so each pair's positions hold at the moment it is sent.
    void transfersAboutToBeRemoved(int first, int last);
    void transfersRemoved(int first, int last);
    // Once per call that added or removed transfers, after the finer signals above.
    void transfersChanged();
    void activeCountChanged(int count);
    // After lastUpload() has changed with it.
    void uploadGenerationChanged(int generation);
    void currentFolderChanged();
    // The last transfer of `batch` has ended and the batch's links, reveal, notification and
    // removal are done. Checked after every ending, however it came (at start, by cancel,
    // refused at queueing), so every batch gets here once its last member ends.
    void batchFinished(const QUuid& batch);
    void interruptedCountChanged(int count);

private:
    friend class Transfer;  // reports its state changes to noteState

    // One upload() call between its call and its joining the queue.
    struct PendingUpload {
        QPromise<QList<Transfer*>> promise;
        QStringList paths;
        QUuid accountID;
        QString bucket;
        QString prefix;
        bool walked = false;
        std::vector<UploadPlan> planned;
    };
    // What the center counts of one batch.
    struct Batch {
        QList<Transfer*> members;  // in list order
        int active = 0;            // members queued or running
    };

    void queueWalkedUploads();
    void append(const QList<Transfer*>& added);
    void pump();
    bool start(Transfer* transfer);
    void finish(Transfer* transfer, std::exception_ptr error);
    void finishBatchIfDone(const QUuid& batch);
    // The links of finished uploads on the clipboard; false when there was none to copy.
    bool copyLinks(const QList<Transfer*>& finished);
    void remove(const std::function<bool(const Transfer*)>& which);
    // Brings the bookkeeping up to the transfer's state, then tells of a new active count;
    // Transfer::setState calls it on every state change of a transfer in the list.
    void noteState(Transfer* transfer);
    // Moves the transfer in the bookkeeping from the state it was counted in to `now`, which
    // it returns; signals nothing.
    TransferState::Kind countedAs(TransferState::Kind now, Transfer* transfer);
    void noteActiveCount();
    // Adds the rows of restoreInterrupted.
    void showInterrupted(const std::vector<InterruptedTransfer>& found);
    // A transfer about to run takes over what an interrupted row of the same file and object
    // stands for (the library continues it): that row leaves the list.
    void takeOver(const Transfer* starting);
    void noteInterruptedCount();
    std::optional<kestovar::R2Client> clientFor(const QUuid& accountID);

    AccountStore& store_;
    QList<Transfer*> transfers_;
    // Queued transfers by their place in the list: the first one starts next.
    std::map<std::uint64_t, Transfer*> queued_;
    QHash<QUuid, Batch> batches_;
    QSet<Transfer*> running_;
    QTimer waitingCheck_;
    int active_ = 0;
    std::uint64_t nextOrder_ = 0;
    int uploadGeneration_ = 0;
    std::optional<UploadTarget> lastUpload_;
    std::optional<FolderRef> currentFolder_;
    std::deque<std::shared_ptr<PendingUpload>> pendingUploads_;
    int lastActiveCount_ = 0;
    FileRevealer* revealer_;
    RevealHandler revealHandler_;
    UploadPlanner uploadPlanner_;
    ClientSource clientSource_;
    std::shared_ptr<kestovar::UnfinishedTransfers> unfinished_;
    // Set once the center is going away: its transfers' uploads are then kept, not aborted.
    std::shared_ptr<std::atomic<bool>> quitting_ = std::make_shared<std::atomic<bool>>(false);
    // The interrupted rows and what each stands for.
    QHash<const Transfer*, InterruptedTransfer> interrupted_;
    // What the transfers of this run moved (identityOf): the file's entries of these are
    // this run's own, never an earlier run's, even once their rows are gone.
    QSet<QString> movedThisRun_;
    int lastInterruptedCount_ = 0;
};

}  // namespace vandrel
