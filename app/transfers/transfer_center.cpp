#include "transfers/transfer_center.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <chrono>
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
#include "transfers/transfer_paths.hpp"
#include "transfers/upload_plan.hpp"

namespace vandrel {

namespace fs = std::filesystem;
using kestovar::ProgressCallback;
using kestovar::R2Client;
using State = TransferState::Kind;

namespace {

constexpr int kMaximumRunning = 6;
// How long the center's end waits for stopped work: a stopped upload may first wait out the
// answer to a request already sent, then abort its multipart upload, each bounded by the
// library; a little more for the rest of its cleanup.
constexpr auto kStopWait = R2Client::kStopGrace + R2Client::kAbortTimeout + std::chrono::seconds(2);

// What a transfer moves: its direction, account, bucket, key and local file. Two transfers
// alike in these continue the same recorded upload or download.
QString identityOf(bool upload, const QUuid& accountID, const QString& bucket, const QString& key,
                   const QString& localPath) {
    return QStringList{upload ? QStringLiteral("u") : QStringLiteral("d"),
                       accountID.toString(QUuid::WithoutBraces), bucket, key, localPath}
        .join(QChar(0));
}

QString identityOf(const Transfer& transfer) {
    return identityOf(transfer.kind() == Transfer::Kind::upload, transfer.accountID(),
                      transfer.bucket(), transfer.key(), transfer.localPath());
}

QString identityOf(const InterruptedTransfer& entry) {
    return identityOf(entry.upload, entry.accountID, entry.bucket, entry.key, entry.localPath);
}

// Where a download lands: its relative path below the folder it was sent to. The library
// makes the missing folders below that one and follows no link among them.
kestovar::DownloadTarget downloadTargetFor(const std::string& local, const QString& relative) {
    auto [folder, below] = splitLocalPath(local, relative.toStdString());
    return kestovar::DownloadTarget{folder.string(), below};
}

}  // namespace

TransferCenter::TransferCenter(AccountStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      revealer_(new FileRevealer(this)),
      unfinished_(std::make_shared<kestovar::UnfinishedTransfers>(
          kestovar::UnfinishedTransfers::defaultPath())) {
    waitingCheck_.setInterval(1000);
    connect(&waitingCheck_, &QTimer::timeout, this, [this] {
        const Transfer::Instant now = Transfer::Instant::clock::now();
        const QSet<Transfer*> running = running_;
        for (Transfer* transfer : running)
            transfer->noteTime(now);
    });
}

TransferCenter::~TransferCenter() {
    // Uploads stopped by quitting stay open and recorded, shown as interrupted at the next
    // start; only a user's Cancel aborts them.
    quitting_->store(true);
    QList<QFuture<void>> running;
    for (Transfer* transfer : std::as_const(transfers_)) {
        if (!transfer->task_) continue;
        transfer->task_->request_stop();
        running.append(transfer->work_);
    }
    // A stopped ranged download keeps its temporary file and a stopped multipart upload stays
    // open, both recorded for the next start; anything else is cleaned up (an abort bounded
    // by its own time-out). It all happens before the application goes away, so no work
    // outlives the objects it reports to.
    const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(kStopWait));
    for (const QFuture<void>& work : std::as_const(running)) {
        while (!work.isFinished() && !deadline.hasExpired())
            QThread::msleep(5);
    }
}

void TransferCenter::setCurrentFolder(const std::optional<FolderRef>& folder) {
    if (folder == currentFolder_) return;
    currentFolder_ = folder;
    emit currentFolderChanged();
}

LocalFiles TransferCenter::files(const QString& location) {
    return filesAt(toLocalPath(location));
}

QFuture<QList<Transfer*>> TransferCenter::upload(const QStringList& paths, const QUuid& accountID,
                                                 const QString& bucket, const QString& prefix) {
    auto pending = std::make_shared<PendingUpload>();
    pending->paths = paths;
    pending->accountID = accountID;
    pending->bucket = bucket;
    pending->prefix = prefix;
    pending->promise.start();
    QFuture<QList<Transfer*>> queued = pending->promise.future();
    pendingUploads_.push_back(pending);
    // Every call walks on its own, so one failing or slow walk holds up no other; they join
    // the queue in call order all the same (queueWalkedUploads).
    UploadPlanner planner = uploadPlanner_ ? uploadPlanner_ : UploadPlanner(&UploadPlan::of);
    // Queued from an event, never inside a continuation (see whenFinished).
    whenFinished(runInBackground([planner, paths] { return planner(paths); }), this,
                 [this, pending](const QFuture<std::vector<UploadPlan>>& walked) {
                     try {
                         pending->planned = walked.result();
                     } catch (...) {
                         const QString why = AccountStore::describe(std::current_exception());
                         pending->planned.clear();
                         for (const QString& path : std::as_const(pending->paths))
                             pending->planned.push_back(UploadPlan::unreadable(path, why));
                     }
                     pending->walked = true;
                     queueWalkedUploads();
                 });
    return queued;
}

QFuture<QList<Transfer*>> TransferCenter::upload(std::vector<UploadPlan> planned,
                                                 const QUuid& accountID, const QString& bucket,
                                                 const QString& prefix) {
    auto pending = std::make_shared<PendingUpload>();
    pending->accountID = accountID;
    pending->bucket = bucket;
    pending->prefix = prefix;
    pending->planned = std::move(planned);
    pending->walked = true;
    pending->promise.start();
    QFuture<QList<Transfer*>> queued = pending->promise.future();
    pendingUploads_.push_back(pending);
    queueWalkedUploads();
    return queued;
}

void TransferCenter::queueWalkedUploads() {
    while (!pendingUploads_.empty() && pendingUploads_.front()->walked) {
        const std::shared_ptr<PendingUpload> next = pendingUploads_.front();
        pendingUploads_.pop_front();
        const QUuid batch = QUuid::createUuid();
        QList<Transfer*> added;
        for (const UploadPlan& file : next->planned) {
            // A refused entry gets no key: it is never uploaded, under any name.
            auto* transfer =
                new Transfer(batch, Transfer::Kind::upload, file.relativePath, next->bucket,
                             file.refused() ? QString() : next->prefix + file.relativePath,
                             next->accountID, file.file, file.size, this);
            if (file.refused()) transfer->refuse(file.refusal);
            added.append(transfer);
        }
        append(added);
        // Refused members have ended already: a batch of nothing else ends here.
        finishBatchIfDone(batch);
        pump();
        next->promise.addResult(added);
        next->promise.finish();
    }
}

QList<Transfer*> TransferCenter::download(const QList<DownloadItem>& items, const QUuid& accountID,
                                          const QString& bucket, const QString& into) {
    const QUuid batch = QUuid::createUuid();
    const fs::path folder = toLocalPath(QFileInfo(into).absoluteFilePath());
    QList<Transfer*> added;
    for (const DownloadItem& item : items) {
        // Object keys name the files: one that would land outside the folder is not fetched.
        std::optional<fs::path> local = localPathFor(folder, item.relativePath.toStdString());
        auto* transfer =
            new Transfer(batch, Transfer::Kind::download, item.relativePath, bucket, item.key,
                         accountID, local ? fromLocalPath(*local) : QString(), item.size, this);
        if (!local) {
            transfer->refuse(
                tr("Not downloaded: the name “%1” would place the file outside the download "
                   "folder.")
                    .arg(item.relativePath));
        }
        added.append(transfer);
    }
    append(added);
    // Refused members have ended already: a batch of nothing else ends here.
    finishBatchIfDone(batch);
    pump();
    return added;
}

void TransferCenter::cancel(Transfer* transfer) {
    if (!transfer) return;
    if (transfer->task_) transfer->task_->request_stop();  // its task ends it (finish)
    if (transfer->state().kind() == State::queued) {
        transfer->setState(State::cancelled);
        finishBatchIfDone(transfer->batch());
    }
}

void TransferCenter::retry(Transfer* transfer) {
    retry(QList<Transfer*>{transfer});
}

void TransferCenter::retry(const QList<Transfer*>& transfers) {
    for (Transfer* transfer : transfers) {
        if (!transfer) continue;
        const State kind = transfer->state().kind();
        if (kind != State::failed && kind != State::cancelled) continue;
        if (transfer->isRefused()) continue;
        transfer->setState(State::queued);
        transfer->resetProgress();
    }
    pump();
}

void TransferCenter::clearFinished() {
    remove([](const Transfer* t) {
        return !t->state().isActive() && t->state().kind() != State::interrupted;
    });
}

QFuture<void> TransferCenter::restoreInterrupted() {
    std::map<QUuid, R2Client> clients;
    for (const Account& account : store_.accounts()) {
        if (std::optional<R2Client> client = clientFor(account.id))
            clients.emplace(account.id, std::move(*client));
    }
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto shown = std::make_shared<QPromise<void>>();
    shown->start();
    QFuture<void> done = shown->future();
    auto collect = [file = unfinished_, clients = std::move(clients), now] {
        return InterruptedTransfers::collect(file, clients, now);
    };
    whenFinished(runInBackground(std::move(collect)), this,
                 [this, shown](const QFuture<std::vector<InterruptedTransfer>>& collected) {
                     try {
                         showInterrupted(collected.result());
                     } catch (...) {
                         // A file that cannot be read holds nothing to show.
                     }
                     shown->finish();
                 });
    return done;
}

void TransferCenter::showInterrupted(const std::vector<InterruptedTransfer>& found) {
    // The transfers of this run, queued meanwhile or already ended, record in the same file:
    // an entry one of them covers is theirs, not an earlier run's.
    QSet<QString> covered = movedThisRun_;
    for (const Transfer* transfer : std::as_const(transfers_))
        covered.insert(identityOf(*transfer));
    QList<Transfer*> added;
    for (const InterruptedTransfer& entry : found) {
        const QString identity = identityOf(entry);
        if (covered.contains(identity)) continue;
        covered.insert(identity);
        // Each is a batch of its own: resuming one ends its batch when it ends.
        auto* transfer = new Transfer(
            QUuid::createUuid(), entry.upload ? Transfer::Kind::upload : Transfer::Kind::download,
            QFileInfo(entry.localPath).fileName(), entry.bucket, entry.key, entry.accountID,
            entry.localPath, entry.total, this);
        transfer->setCompleted(entry.done);
        transfer->setState(State::interrupted);
        interrupted_.insert(transfer, entry);
        added.append(transfer);
    }
    append(added);
    noteInterruptedCount();
}

void TransferCenter::resume(Transfer* transfer) {
    resume(QList<Transfer*>{transfer});
}

void TransferCenter::resume(const QList<Transfer*>& transfers) {
    QSet<QString> running;
    for (const Transfer* transfer : std::as_const(transfers_)) {
        if (transfer->state().isActive()) running.insert(identityOf(*transfer));
    }
    QSet<const Transfer*> covered;
    for (Transfer* transfer : transfers) {
        if (!transfer || !interrupted_.contains(transfer)) continue;
        interrupted_.remove(transfer);
        const QString identity = identityOf(*transfer);
        if (running.contains(identity)) {
            covered.insert(transfer);  // already going: the library continues it there
            continue;
        }
        running.insert(identity);
        transfer->resetProgress();
        transfer->setState(State::queued);
    }
    if (!covered.isEmpty()) remove([&covered](const Transfer* t) { return covered.contains(t); });
    noteInterruptedCount();
    pump();
}

void TransferCenter::resumeAll() {
    QList<Transfer*> all;
    for (Transfer* transfer : std::as_const(transfers_)) {
        if (interrupted_.contains(transfer)) all.append(transfer);
    }
    resume(all);
}

QFuture<void> TransferCenter::removeInterrupted(Transfer* transfer) {
    const auto found = transfer ? interrupted_.constFind(transfer) : interrupted_.constEnd();
    if (found == interrupted_.constEnd()) return QtFuture::makeReadyFuture();
    const InterruptedTransfer entry = *found;
    std::optional<R2Client> client;
    if (entry.upload) client = clientFor(entry.accountID);
    remove([transfer](const Transfer* t) { return t == transfer; });
    return runInBackground([file = unfinished_, entry, client = std::move(client)] {
        InterruptedTransfers::discard(*file, entry, client);
    });
}

void TransferCenter::takeOver(const Transfer* starting) {
    if (interrupted_.isEmpty()) return;
    const QString identity = identityOf(*starting);
    bool any = false;
    for (auto it = interrupted_.cbegin(); it != interrupted_.cend() && !any; ++it)
        any = identityOf(it.value()) == identity;
    if (!any) return;
    remove([this, &identity](const Transfer* t) {
        return interrupted_.contains(t) && identityOf(*t) == identity;
    });
}

void TransferCenter::noteInterruptedCount() {
    const int count = interruptedCount();
    if (count == lastInterruptedCount_) return;
    lastInterruptedCount_ = count;
    emit interruptedCountChanged(count);
}

std::optional<R2Client> TransferCenter::clientFor(const QUuid& accountID) {
    return clientSource_ ? clientSource_(accountID) : store_.client(accountID);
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

void TransferCenter::setUploadPlanner(UploadPlanner planner) {
    uploadPlanner_ = std::move(planner);
}

void TransferCenter::setClientSource(ClientSource source) {
    clientSource_ = std::move(source);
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
    const int first = static_cast<int>(transfers_.size());
    emit transfersAboutToBeAdded(first, first + static_cast<int>(added.size()) - 1);
    for (Transfer* transfer : added) {
        transfer->order_ = nextOrder_++;
        Batch& batch = batches_[transfer->batch()];
        batch.members.append(transfer);
        // Counted from nothing: as if it had ended, then brought up to its state.
        transfer->counted_ = State::failed;
        transfer->counted_ = countedAs(transfer->state().kind(), transfer);
        transfer->center_ = this;  // from now on its state changes reach noteState
    }
    transfers_.append(added);
    emit transfersAdded(first, static_cast<int>(transfers_.size()) - 1);
    emit transfersChanged();
    noteActiveCount();
}

void TransferCenter::noteState(Transfer* transfer) {
    if (transfer->counted_ == transfer->state().kind()) return;
    transfer->counted_ = countedAs(transfer->state().kind(), transfer);
    noteActiveCount();
}

TransferState::Kind TransferCenter::countedAs(State now, Transfer* transfer) {
    const State before = transfer->counted_;
    if (before == now) return now;
    if (before == State::queued) queued_.erase(transfer->order_);
    if (now == State::queued) queued_.emplace(transfer->order_, transfer);
    if (before == State::running) running_.remove(transfer);
    if (now == State::running) running_.insert(transfer);
    // While some run, a second's tick tells each whether it is waiting for the server.
    if (running_.isEmpty()) {
        waitingCheck_.stop();
    } else if (!waitingCheck_.isActive()) {
        waitingCheck_.start();
    }
    const auto isActive = [](State kind) {
        return kind == State::queued || kind == State::running;
    };
    const int change = isActive(now) - isActive(before);
    if (change != 0) {
        active_ += change;
        batches_[transfer->batch()].active += change;
    }
    return now;
}

void TransferCenter::pump() {
    // Nothing to start, or every possible slot taken: no need to read the preference.
    if (queued_.empty() || running_.size() >= kMaximumRunning) return;
    const int limit = static_cast<int>(std::clamp<qint64>(
        Preferences::integerValue(PreferenceKey::maxTransfers, 1), 1, kMaximumRunning));
    // The counts are current at every round: starting, and failing to start, update them.
    while (running_.size() < limit && !queued_.empty()) {
        Transfer* next = queued_.begin()->second;
        // One that cannot start fails, frees its place for the next, and may end its batch.
        if (!start(next)) finishBatchIfDone(next->batch());
    }
}

bool TransferCenter::start(Transfer* transfer) {
    std::optional<R2Client> client = clientFor(transfer->accountID());
    if (!client) {
        transfer->setState(TransferState::failed(tr("Account not found")));
        return false;
    }
    // What it leaves unfinished is recorded under its account, for a later run to continue.
    client->unfinished = unfinished_;
    client->owner = Account::transferOwner(transfer->accountID());
    client->keepWhenStopped = quitting_;
    transfer->setState(State::running);
    movedThisRun_.insert(identityOf(*transfer));
    takeOver(transfer);
    ++transfer->run_;
    std::stop_source stop;
    transfer->task_ = stop;

    auto work = [client = std::move(*client), upload = transfer->kind() == Transfer::Kind::upload,
                 bucket = transfer->bucket().toStdString(), key = transfer->key().toStdString(),
                 local = toLocalPath(transfer->localPath()).string(), name = transfer->name(),
                 progress = progressReporter(transfer), token = stop.get_token()] {
        if (upload) {
            client.upload(local, bucket, key, contentTypeFor(local), progress, token);
        } else {
            const kestovar::DownloadTarget target = downloadTargetFor(local, name);
            try {
                client.download(bucket, key, target, progress, token);
            } catch (const kestovar::CancelledError&) {
                // The user's Cancel leaves nothing to continue: the partly written temporary
                // file goes. Quitting keeps it for the next start.
                if (!client.keepWhenStopped->load()) {
                    try {
                        client.discardDownload(bucket, key, target);
                    } catch (...) {
                    }
                }
                throw;
            }
        }
    };
    QPointer<Transfer> weak(transfer);
    transfer->work_ = runInBackground(std::move(work));
    // The end comes as an event on a later turn, never inside a continuation of the work's
    // future: finish() drops the transfer's copy of that future and starts the next ones.
    whenFinished(transfer->work_, this, [this, weak](const QFuture<void>& done) {
        if (weak) finish(weak, failureOf(done));
    });
    return true;
}

void TransferCenter::finish(Transfer* transfer, std::exception_ptr error) {
    const bool stopRequested = transfer->task_ && transfer->task_->stop_requested();
    const TransferState ended = endedState(error, stopRequested,
                                           transfer->kind() == Transfer::Kind::upload
                                               ? AccountStore::ErrorContext::uploading
                                               : AccountStore::ErrorContext::downloading);
    if (ended.kind() == State::finished) transfer->setCompleted(transfer->total());
    transfer->setState(ended);
    if (transfer->kind() == Transfer::Kind::upload) {
        lastUpload_ = UploadTarget{transfer->accountID(), transfer->bucket()};
        ++uploadGeneration_;
        emit uploadGenerationChanged(uploadGeneration_);
    }
    transfer->task_.reset();
    transfer->work_ = {};
    finishBatchIfDone(transfer->batch());
    pump();
}

void TransferCenter::finishBatchIfDone(const QUuid& batch) {
    const auto found = batches_.constFind(batch);
    if (found == batches_.constEnd() || found->active > 0 || found->members.isEmpty()) return;
    const QList<Transfer*> members = found->members;  // removal below changes the batch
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
    // Runs of neighbours to remove, as [first, last] positions, in list order.
    std::vector<std::pair<int, int>> runs;
    QList<Transfer*> removed;
    for (int i = 0; i < transfers_.size(); ++i) {
        Transfer* transfer = transfers_[i];
        if (!which(transfer)) continue;
        removed.append(transfer);
        if (!runs.empty() && runs.back().second == i - 1) {
            runs.back().second = i;
        } else {
            runs.emplace_back(i, i);
        }
    }
    if (removed.isEmpty()) return;

    // The last run first, so that the positions of the runs before it stay as they were.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        emit transfersAboutToBeRemoved(run->first, run->second);
        transfers_.remove(run->first, run->second - run->first + 1);
        emit transfersRemoved(run->first, run->second);
    }

    QSet<QUuid> touched;
    for (Transfer* transfer : std::as_const(removed)) {
        // Gone from the list, it counts no more (removal normally takes only ended ones).
        interrupted_.remove(transfer);
        transfer->center_ = nullptr;
        transfer->counted_ = countedAs(State::failed, transfer);
        touched.insert(transfer->batch());
    }
    const QSet<Transfer*> gone(removed.begin(), removed.end());
    for (const QUuid& id : std::as_const(touched)) {
        Batch& batch = batches_[id];
        batch.members.removeIf([&gone](Transfer* t) { return gone.contains(t); });
        if (batch.members.isEmpty()) batches_.remove(id);
    }

    emit transfersChanged();
    // Later, so that a view handling this very change still holds valid rows.
    for (Transfer* transfer : std::as_const(removed))
        transfer->deleteLater();
    noteActiveCount();
    noteInterruptedCount();
}

void TransferCenter::noteActiveCount() {
    const int count = active_;
    if (count == lastActiveCount_) return;
    lastActiveCount_ = count;
    emit activeCountChanged(count);
}

}  // namespace vandrel
