/*
 * Checks an upload request for conflicts in the background, then on the GUI thread either queues
 * the plan at once or asks with a message box and queues the plan the chosen button builds. The
 * request lives in a shared_ptr, so the background job and its continuation read one copy.
 * QPointer guards drop the result once the TransferCenter or window is gone. tellQueued reports
 * the transfers to the caller's callback when upload()'s future finishes.
 */
#include "browser/upload_guard.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "shared/background.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel {

namespace {

// Hands the transfers to `queued` once they are in the queue.
void tellQueued(TransferCenter& transfers,
                const std::function<void(const QList<Transfer*>&)>& queued,
                QFuture<QList<Transfer*>> added) {
    if (!queued) return;
    whenFinished(std::move(added), &transfers, [queued](QFuture<QList<Transfer*>> done) {
        // An invalid or empty future yields an empty list, so the callback is still called when
        // nothing was added.
        queued(done.isValid() && done.resultCount() > 0 ? done.result() : QList<Transfer*>{});
    });
}

// The folder's own name, or the bucket's at its root.
QString placeName(const FolderRef& folder) {
    if (folder.prefix.isEmpty()) return folder.bucket;
    // The prefix ends in a slash; chopping it lets lastIndexOf find the separator before the last
    // part: "docs/inbox/" gives "inbox". With no separator, -1 + 1 = 0 keeps the whole name.
    const QString trimmed = folder.prefix.chopped(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

void ask(QWidget* window, TransferCenter& transfers, const UploadRequest& request,
         const UploadConflicts& conflicts) {
    const QString title = conflicts.question(placeName(request.folder));
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("uploadConflict"));
    // The box deletes itself once closed, so nothing keeps it after the answer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    // Plain text shows object names containing markup literally.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(UploadConflicts::tr(
        "Replace the objects there, keep both by uploading under new names, or skip these "
        "files."));
    QPushButton* keep = box->addButton(UploadConflicts::tr("Keep Both"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("uploadConflictKeepBoth"));
    QPushButton* replace =
        box->addButton(UploadConflicts::tr("Replace"), QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("uploadConflictReplace"));
    QPushButton* skip = box->addButton(UploadConflicts::tr("Skip"), QMessageBox::ActionRole);
    skip->setObjectName(QStringLiteral("uploadConflictSkip"));
    QPushButton* cancel = box->addButton(UploadConflicts::tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("uploadConflictCancel"));
    // Return picks Keep Both and Escape picks Cancel.
    box->setDefaultButton(keep);
    box->setEscapeButton(cancel);
    // Copied out because the box outlives this call and `request` with it; the lambda must own
    // what it uses.
    const FolderRef folder = request.folder;
    const std::optional<ListedFolder> listed = request.listed;
    const auto queued = request.queued;
    // With the TransferCenter as context the connection ends when it is destroyed; the QPointer
    // check covers the same case inside the lambda.
    QObject::connect(box, &QMessageBox::buttonClicked, &transfers,
                     [transfers = QPointer<TransferCenter>(&transfers), folder, listed, conflicts,
                      queued, keep, replace, skip](QAbstractButton* clicked) {
                         if (!transfers) return;
                         std::vector<UploadPlan> plan;
                         if (clicked == replace) {
                             plan = conflicts.plan;
                         } else if (clicked == keep) {
                             plan = conflicts.keepingBoth(listed);
                         } else if (clicked == skip) {
                             plan = conflicts.skipping();
                         }
                         // Cancel, or any click that matches no button, leaves the plan empty.
                         // Skip when every entry exists empties it too. Either way the callback
                         // gets an empty list and nothing uploads.
                         if (plan.empty()) {
                             if (queued) queued({});
                             return;
                         }
                         tellQueued(*transfers, queued,
                                    transfers->upload(std::move(plan), folder.accountID,
                                                      folder.bucket, folder.prefix));
                     });
    box->open();
}

}  // namespace

void uploadAsking(QObject* context, QWidget* window, TransferCenter& transfers,
                  UploadRequest request, std::function<void(std::exception_ptr)> failed) {
    // An empty request returns without calling `queued` or `failed`.
    if (request.paths.isEmpty()) return;
    auto shared = std::make_shared<const UploadRequest>(std::move(request));
    runInBackground([shared] {
        return UploadConflicts::find(UploadPlan::of(shared->paths), shared->listed, shared->client,
                                     shared->folder.bucket, shared->folder.prefix);
    })
        .then(context, [window = QPointer<QWidget>(window),
                        transfers = QPointer<TransferCenter>(&transfers), shared,
                        failed = std::move(failed)](QFuture<UploadConflicts> done) {
            if (!transfers) return;
            // A failure goes to `failed` before cancellation is looked at; a cancelled check ends
            // silently.
            if (std::exception_ptr error = failureOf(done)) {
                if (failed) failed(error);
                return;
            }
            if (done.isCanceled()) return;
            UploadConflicts conflicts = done.result();
            // With no conflicts the plan is queued without asking.
            if (conflicts.existing.empty()) {
                tellQueued(*transfers, shared->queued,
                           transfers->upload(std::move(conflicts.plan), shared->folder.accountID,
                                             shared->folder.bucket, shared->folder.prefix));
                return;
            }
            ask(window, *transfers, *shared, conflicts);
        });
}

}  // namespace vandrel
