// Uploads from the windows (drop, paste, the upload choosers, files opened with Vandrel) that
// never replace an object silently: the files are walked and the planned keys compared with
// what is in the target folder (see UploadConflicts) off the GUI thread; when some exist, one
// window-modal question per batch offers Replace, Keep Both, Skip and Cancel.
//
// The question is a QMessageBox named "uploadConflict" with the buttons "uploadConflictReplace",
// "uploadConflictKeepBoth", "uploadConflictSkip" and "uploadConflictCancel". GUI thread only.
#pragma once

#include <QList>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

#include "browser/upload_conflicts.hpp"
#include "transfers/folder_ref.hpp"

class QObject;
class QWidget;

namespace vandrel {

class Transfer;
class TransferCenter;

struct UploadRequest {
    QStringList paths;  // absolute local paths: files and folders
    FolderRef folder;
    // The folder's rows when a browser lists it; without them every key is asked of the
    // service.
    std::optional<ListedFolder> listed;
    // For the HEAD requests; without one only the listing is compared.
    std::optional<kestovar::R2Client> client;
    // Told of the transfers once they are queued, or of none when the question's answer
    // uploads nothing.
    std::function<void(const QList<Transfer*>&)> queued;
};

// Starts `request`. Nothing more happens once `context` is gone; the question opens on
// `window`; a failure of the walk or of a HEAD reaches `failed` and uploads nothing.
void uploadAsking(QObject* context, QWidget* window, TransferCenter& transfers,
                  UploadRequest request, std::function<void(std::exception_ptr)> failed);

}  // namespace vandrel
