#include "transfers/transfer_center.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "accounts/account_store.hpp"
#include "settings/link_format.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/background.hpp"
#include "shared/content_type.hpp"
#include "shared/local_path.hpp"
#include "transfers/file_revealer.hpp"
#include "transfers/notifier.hpp"
#include "transfers/share_link.hpp"
#include "transfers/transfer_outcome.hpp"
#include "transfers/upload_plan.hpp"

namespace vandrel {

namespace fs = std::filesystem;
using kestovar::ProgressCallback;
using kestovar::R2Client;
using State = TransferState::Kind;

namespace {

constexpr int kMaximumRunning = 6;

// The folder a download lands in, made with any missing parents. Runs off the GUI thread.
void createFolderFor(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw std::runtime_error(
            TransferCenter::tr("Could not create the folder “%1”: %2")
                .arg(fromLocalPath(folder), QString::fromStdString(error.message()))
                .toStdString());
    }
}

}  // namespace

TransferCenter::TransferCenter(AccountStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      expansions_(QtFuture::makeReadyFuture()),
      revealer_(new FileRevealer(this)) {}

TransferCenter::~TransferCenter() {
    for (Transfer* transfer : std::as_const(transfers_)) {
        if (transfer->task_) transfer->task_->request_stop();
    }
}

int TransferCenter::activeCount() const {
    return static_cast<int>(std::count_if(transfers_.begin(), transfers_.end(),
                                          [](const Transfer* t) { return t->state().isActive(); }));
}

void TransferCenter::setCurrentFolder(const std::optional<FolderRef>& folder) {
    if (folder == currentFolder_) return;
    currentFolder_ = folder;
    emit currentFolderChanged();
}

std::vector<LocalFile> TransferCenter::files(const QString& location) {
    return filesAt(toLocalPath(location));
}

QFuture<QList<Transfer*>> TransferCenter::upload(const QStringList& paths, const QUuid& accountID,
                                                 const QString& bucket, const QString& prefix) {
    auto promise = std::make_shared<QPromise<QList<Transfer*>>>();
    promise->start();
    QFuture<QList<Transfer*>> queued = promise->future();
    // Each walk waits for the previous call to be queued: a future takes one continuation,
    // and the chain keeps the batches in call order.
    expansions_ =
        expansions_.then(&ioThreadPool(), [paths] { return UploadPlan::of(paths); })
            .then(this, [this, promise, accountID, bucket,
                         prefix](const std::vector<UploadPlan>& planned) {
                const QUuid batch = QUuid::createUuid();
                QList<Transfer*> added;
                for (const UploadPlan& file : planned) {
                    added.append(new Transfer(batch, Transfer::Kind::upload, file.relativePath,
                                              bucket, prefix + file.relativePath, accountID,
                                              file.file, file.size, this));
                }
                append(added);
                pump();
                promise->addResult(added);
                promise->finish();
            });
    return queued;
}

QList<Transfer*> TransferCenter::download(const QList<DownloadItem>& items, const QUuid& accountID,
                                          const QString& bucket, const QString& into) {
    const QUuid batch = QUuid::createUuid();
    const fs::path folder = toLocalPath(QFileInfo(into).absoluteFilePath());
    QList<Transfer*> added;
    bool refused = false;
    for (const DownloadItem& item : items) {
        // Object keys name the files: one that would land outside the folder is not fetched.
        std::optional<fs::path> local = localPathFor(folder, item.relativePath.toStdString());
        auto* transfer =
            new Transfer(batch, Transfer::Kind::download, item.relativePath, bucket, item.key,
                         accountID, local ? fromLocalPath(*local) : QString(), item.size, this);
        if (!local) {
            transfer->setState(TransferState::failed(
                tr("Not downloaded: the name “%1” would place the file outside the download "
                   "folder.")
                    .arg(item.relativePath)));
            refused = true;
        }
        added.append(transfer);
    }
    append(added);
    pump();
    // A batch refused as a whole has nothing left to run that would finish it.
    if (refused) finishBatchIfDone(batch);
    return added;
}

void TransferCenter::cancel(Transfer* transfer) {
    if (!transfer) return;
    if (transfer->task_) transfer->task_->request_stop();
    if (transfer->state().kind() == State::queued) transfer->setState(State::cancelled);
}

void TransferCenter::retry(Transfer* transfer) {
    if (!transfer) return;
    const State kind = transfer->state().kind();
    if (kind != State::failed && kind != State::cancelled) return;
    // A download refused for its name stays refused.
    if (transfer->kind() == Transfer::Kind::download && transfer->localPath().isEmpty()) return;
    transfer->setState(State::queued);
    transfer->resetProgress();
    pump();
}

void TransferCenter::clearFinished() {
    remove([](const Transfer* t) { return !t->state().isActive(); });
}

void TransferCenter::reveal(const QStringList& files) {
    if (files.isEmpty()) return;
    if (revealHandler_) {
        revealHandler_(files);
    } else {
        revealer_->reveal(files);
    }
}

void TransferCenter::setRevealHandler(RevealHandler handler) {
    revealHandler_ = std::move(handler);
}

ProgressCallback TransferCenter::progressReporter(Transfer* transfer) {
    QPointer<Transfer> weak(transfer);
    const std::uint64_t run = transfer->run_;
    return [weak, run](std::int64_t done, std::int64_t total) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [weak, run, done, total] {
                Transfer* t = weak.data();
                if (!t || t->run_ != run || t->state().kind() != State::running) return;
                // A download learns its real length this way; 0 means not known.
                if (total > 0) t->setTotal(total);
                t->record(done, Transfer::Instant::clock::now());
            },
            Qt::QueuedConnection);
    };
}

void TransferCenter::append(const QList<Transfer*>& added) {
    if (added.isEmpty()) return;
    for (Transfer* transfer : added)
        connect(transfer, &Transfer::stateChanged, this, &TransferCenter::noteActiveCount);
    transfers_.append(added);
    emit transfersChanged();
    noteActiveCount();
}

void TransferCenter::pump() {
    const int limit = static_cast<int>(std::clamp<qint64>(
        Preferences::integerValue(PreferenceKey::maxTransfers, 1), 1, kMaximumRunning));
    // Counted afresh each round: a transfer that ends at once pumps the queue itself.
    for (;;) {
        int running = 0;
        Transfer* next = nullptr;
        for (Transfer* transfer : std::as_const(transfers_)) {
            const State kind = transfer->state().kind();
            if (kind == State::running) ++running;
            if (kind == State::queued && !next) next = transfer;
        }
        if (running >= limit || !next) return;
        start(next);  // one that cannot start fails and frees its place for the next
    }
}

bool TransferCenter::start(Transfer* transfer) {
    std::optional<R2Client> client = store_.client(transfer->accountID());
    if (!client) {
        transfer->setState(TransferState::failed(tr("Account not found")));
        return false;
    }
    transfer->setState(State::running);
    ++transfer->run_;
    std::stop_source stop;
    transfer->task_ = stop;

    auto work = [client = std::move(*client), upload = transfer->kind() == Transfer::Kind::upload,
                 bucket = transfer->bucket().toStdString(), key = transfer->key().toStdString(),
                 local = toLocalPath(transfer->localPath()).string(),
                 progress = progressReporter(transfer), token = stop.get_token()] {
        if (upload) {
            client.upload(local, bucket, key, contentTypeFor(local), progress, token);
        } else {
            createFolderFor(local);
            client.download(bucket, key, local, progress, token);
        }
    };
    QPointer<Transfer> weak(transfer);
    runInBackground(std::move(work)).then(this, [this, weak](QFuture<void> done) {
        std::exception_ptr error;
        try {
            done.waitForFinished();
        } catch (...) {
            error = std::current_exception();
        }
        if (weak) finish(weak, error);
    });
    return true;
}

void TransferCenter::finish(Transfer* transfer, std::exception_ptr error) {
    const bool stopRequested = transfer->task_ && transfer->task_->stop_requested();
    const TransferState ended = endedState(error, stopRequested);
    if (ended.kind() == State::finished) transfer->setCompleted(transfer->total());
    transfer->setState(ended);
    if (transfer->kind() == Transfer::Kind::upload) {
        lastUpload_ = UploadTarget{transfer->accountID(), transfer->bucket()};
        ++uploadGeneration_;
        emit uploadGenerationChanged(uploadGeneration_);
    }
    transfer->task_.reset();
    finishBatchIfDone(transfer->batch());
    pump();
}

void TransferCenter::finishBatchIfDone(const QUuid& batch) {
    QList<Transfer*> members;
    for (Transfer* transfer : std::as_const(transfers_)) {
        if (transfer->batch() != batch) continue;
        if (transfer->state().isActive()) return;
        members.append(transfer);
    }
    if (members.isEmpty()) return;
    QList<Transfer*> finished;
    for (Transfer* member : std::as_const(members)) {
        if (member->state().kind() == State::finished) finished.append(member);
    }
    const int failedCount = static_cast<int>(members.size() - finished.size());
    const int finishedCount = static_cast<int>(finished.size());

    if (members.first()->kind() == Transfer::Kind::download) {
        if (Preferences::boolValue(PreferenceKey::revealDownloads) && !finished.isEmpty()) {
            QStringList files;
            for (const Transfer* member : std::as_const(finished))
                files.append(member->localPath());
            reveal(files);
        }
        Notifier::downloadFinished(finishedCount, failedCount);
    } else {
        const bool copied = copyLinks(finished);
        Notifier::uploadFinished(finishedCount, failedCount, copied);
    }

    if (Preferences::boolValue(PreferenceKey::removeFinishedTransfers)) {
        remove([&batch](const Transfer* t) {
            return t->batch() == batch && t->state().kind() == State::finished;
        });
    }
    emit batchFinished(batch);
}

bool TransferCenter::copyLinks(const QList<Transfer*>& finished) {
    if (!Preferences::boolValue(PreferenceKey::copyLinkAfterUpload)) return false;
    const QList<ShareLink> links = ShareLink::forUploads(store_, finished);
    if (links.isEmpty()) return false;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ShareLink::text(links, LinkFormat::current()));
    return true;
}

void TransferCenter::remove(const std::function<bool(const Transfer*)>& which) {
    QList<Transfer*> kept, removed;
    for (Transfer* transfer : std::as_const(transfers_))
        (which(transfer) ? removed : kept).append(transfer);
    if (removed.isEmpty()) return;
    transfers_ = kept;
    emit transfersChanged();
    // Later, so that a view handling this very change still holds valid rows.
    for (Transfer* transfer : std::as_const(removed)) {
        transfer->disconnect(this);
        transfer->deleteLater();
    }
    noteActiveCount();
}

void TransferCenter::noteActiveCount() {
    const int count = activeCount();
    if (count == lastActiveCount_) return;
    lastActiveCount_ = count;
    emit activeCountChanged(count);
}

}  // namespace vandrel
