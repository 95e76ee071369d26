// The application's queue of uploads and downloads: one instance for the whole application,
// living on the GUI thread and shared by every window.
//
// It turns dropped files and planned downloads into Transfer records, runs at most
// maxTransfers of them at once (oldest first) through the storage client off the GUI thread,
// forwards their progress, and when the last transfer of a batch has ended it puts the links
// of the uploaded files on the clipboard, reveals downloaded files, posts a notification and
// removes finished rows, each as the preferences say. Preferences are read when needed.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

#include "browser/download_item.hpp"
#include "kestovar/r2_client.hpp"
#include "transfers/folder_ref.hpp"
#include "transfers/transfer.hpp"
#include "transfers/transfer_paths.hpp"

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

    explicit TransferCenter(AccountStore& store, QObject* parent = nullptr);
    // Stops whatever still runs (multipart uploads are aborted on the service).
    ~TransferCenter() override;

    AccountStore& store() const { return store_; }
    // Every transfer not yet removed, oldest first. The center owns them; a removed one is
    // deleted later, so hold it in a QPointer across event-loop turns.
    const QList<Transfer*>& transfers() const { return transfers_; }
    // Queued and running transfers.
    int activeCount() const;
    // Counts ended uploads, whatever their outcome; lastUpload() says where the last one went.
    int uploadGeneration() const { return uploadGeneration_; }
    std::optional<UploadTarget> lastUpload() const { return lastUpload_; }
    // The folder a browser shows; kept for files handed to the application from outside.
    std::optional<FolderRef> currentFolder() const { return currentFolder_; }
    void setCurrentFolder(const std::optional<FolderRef>& folder);

    // Queues one upload per file of `paths` (files, and folders expanded by files()) to the
    // key prefix + relative path, as one batch. Folders are walked off the GUI thread, one
    // call after another, so batches join the queue in call order; the future gives the new
    // transfers once they are queued.
    QFuture<QList<Transfer*>> upload(const QStringList& paths, const QUuid& accountID,
                                     const QString& bucket, const QString& prefix);
    // Queues one download per item into the folder `into`, as one batch; returns the new
    // transfers. An item whose relative path could land outside `into` is not fetched: its
    // transfer fails at once.
    QList<Transfer*> download(const QList<DownloadItem>& items, const QUuid& accountID,
                              const QString& bucket, const QString& into);
    // Stops a queued or running transfer; an ended one is left alone.
    void cancel(Transfer* transfer);
    // Puts a failed or cancelled transfer back in the queue with its progress reset.
    void retry(Transfer* transfer);
    // Removes every transfer that is neither queued nor running.
    void clearFinished();

    // What an upload of `location` covers: the same rule vandrel-cli follows.
    static std::vector<LocalFile> files(const QString& location);

    // Shows files selected in the file manager (the reveal action of a finished download).
    void reveal(const QStringList& files);
    // Replaces how files are revealed (tests observe it this way).
    void setRevealHandler(RevealHandler handler);

    // The progress callback handed to the library for the current run of `transfer`. It may
    // be called on any thread; each report moves to the GUI thread and is dropped there when
    // the transfer is gone or no longer in that run.
    static kestovar::ProgressCallback progressReporter(Transfer* transfer);

signals:
    // The list gained or lost transfers.
    void transfersChanged();
    void activeCountChanged(int count);
    // After lastUpload() has changed with it.
    void uploadGenerationChanged(int generation);
    void currentFolderChanged();
    // The last transfer of `batch` has ended and the batch's links, reveal, notification and
    // removal are done.
    void batchFinished(const QUuid& batch);

private:
    void append(const QList<Transfer*>& added);
    void pump();
    bool start(Transfer* transfer);
    void finish(Transfer* transfer, std::exception_ptr error);
    void finishBatchIfDone(const QUuid& batch);
    // The links of finished uploads on the clipboard; false when there was none to copy.
    bool copyLinks(const QList<Transfer*>& finished);
    void remove(const std::function<bool(const Transfer*)>& which);
    void noteActiveCount();

    AccountStore& store_;
    QList<Transfer*> transfers_;
    int uploadGeneration_ = 0;
    std::optional<UploadTarget> lastUpload_;
    std::optional<FolderRef> currentFolder_;
    QFuture<void> expansions_;
    int lastActiveCount_ = 0;
    FileRevealer* revealer_;
    RevealHandler revealHandler_;
};

}  // namespace vandrel
