/*
 * Takes lists of files, keeps them in pending_ until setReady, then uploads each into the transfer
 * center's current folder, through uploader_ when one is set.
 */
#include "shell/app_delegate.hpp"

#include "shared/alerts.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel {

AppDelegate::AppDelegate(std::function<QWidget*()> alertParent, QObject* parent)
    : QObject(parent), alertParent_(std::move(alertParent)) {}

void AppDelegate::setReady(TransferCenter& transfers) {
    const bool first = transfers_ == nullptr;
    transfers_ = &transfers;
    // Only the first call hands on the kept lists; later ones just switch the center. transfers_
    // is a QPointer, so once its center is gone open keeps lists again and the next setReady
    // counts as first.
    if (!first) return;
    // pending_ is emptied before the uploads run.
    const QList<QStringList> kept = std::exchange(pending_, {});
    for (const QStringList& files : kept)
        upload(files);
}

bool AppDelegate::isReady() const {
    return !transfers_.isNull();
}

void AppDelegate::open(const QStringList& files) {
    if (files.isEmpty()) return;
    if (!transfers_) {
        pending_.append(files);
        return;
    }
    upload(files);
}

void AppDelegate::upload(const QStringList& files) {
    const std::optional<FolderRef> folder = transfers_->currentFolder();
    // Without a folder the files are dropped after the alert, not kept.
    if (!folder) {
        showAlert(alertParent_ ? alertParent_() : nullptr, QStringLiteral("openBucketFirstAlert"),
                  tr("Open a bucket first"),
                  tr("Files opened with Vandrel upload to the folder shown in the window."));
        return;
    }
    if (uploader_) {
        uploader_(files, *folder);
        return;
    }
    // Without an uploader the files are queued as they are.
    transfers_->upload(files, folder->accountID, folder->bucket, folder->prefix);
}

}  // namespace vandrel
