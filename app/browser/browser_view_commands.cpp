// BrowserView's commands: what its actions, menus, dialogs, drops and pastes do.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "accounts/account_store.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_view.hpp"
#include "browser/download_names.hpp"
#include "browser/folder_search.hpp"
#include "browser/name_dialog.hpp"
#include "browser/pasted_files.hpp"
#include "browser/upload_guard.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "shared/alerts.hpp"
#include "shared/background.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel {

namespace {

void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Falls back to the home folder when the platform reports no Downloads location; it is both the
// chooser's starting folder and the target when askDownloadLocation is off.
QString downloadsFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace

// Only the first row acts, so a multi-row double-click opens or previews one item.
void BrowserView::primaryAction(const QList<Entry>& rows) {
    if (rows.isEmpty()) return;
    const Entry& first = rows.first();
    if (first.isFolder()) {
        // Cleared before opening so the old folder's filter text doesn't hide the new folder's
        // rows; emptying the field also ends a search.
        filter_->clear();
        model_->open(first.key);
    } else {
        preview(first);
    }
}

// Folders are ignored here; the view itself shows nothing and leaves the preview to whoever
// handles previewRequested.
void BrowserView::preview(const Entry& entry) {
    if (!entry.isFolder()) emit previewRequested(entry);
}

// Tries a public URL from the account first; FullyEncoded percent-encodes the key so the link can
// be pasted as is.
void BrowserView::copyLink(const Entry& entry, double seconds) {
    QString link;
    if (std::optional<Account> account = store_.account(model_->accountID())) {
        if (std::optional<QUrl> url = account->publicURL(model_->bucket(), entry.key))
            link = url->toString(QUrl::FullyEncoded);
    }
    // Still empty when the account is unknown or has no public URL for this bucket, so a link is
    // signed with the store's client instead.
    if (link.isEmpty()) {
        std::optional<kestovar::R2Client> client = store_.client(model_->accountID());
        // Without a client for the account the command ends silently: nothing is copied and no
        // toast appears.
        if (!client) return;
        try {
            link = QString::fromStdString(client->presignedURL(
                model_->bucket().toStdString(), entry.key.toStdString(), "GET", seconds));
        } catch (...) {
            // A signing error opens the alert; the return keeps the toast from claiming a copy.
            reportFailure(std::current_exception());
            return;
        }
    }
    putOnClipboard(link);
    showToast(tr("Link copied"));
}

// Unlike copyLink, this signs with the model's own client, so no public URL is ever used.
void BrowserView::copySignedLink(const Entry& entry, double seconds) {
    try {
        putOnClipboard(QString::fromStdString(model_->client().presignedURL(
            model_->bucket().toStdString(), entry.key.toStdString(), "GET", seconds)));
    } catch (...) {
        reportFailure(std::current_exception());
        return;
    }
    showToast(tr("Link copied"));
}

// No toast here, unlike the link commands.
void BrowserView::copyKey(const Entry& entry) {
    putOnClipboard(entry.key);
}

// confirmDelete defaults to on. Example titles: one row named "a.txt" gives "Delete “a.txt”?",
// three rows give "Delete 3 items?".
void BrowserView::requestDelete(const QList<Entry>& rows) {
    if (rows.isEmpty()) return;
    if (!Preferences::boolValue(PreferenceKey::confirmDelete, true)) {
        deleteNow(rows);
        return;
    }
    // Any folder among the rows switches the message to warn that its contents go too.
    bool anyFolder = false;
    for (const Entry& entry : rows)
        anyFolder = anyFolder || entry.isFolder();
    const QString title = rows.size() == 1 ? tr("Delete “%1”?").arg(rows.first().name())
                                           : tr("Delete %n items?", nullptr, int(rows.size()));
    const QString message =
        anyFolder ? tr("Everything inside the selected folders is deleted too. This can't be "
                       "undone.")
                  : tr("This can't be undone.");
    confirmDestructive(window(), QStringLiteral("deleteConfirmation"),
                       rows.size() == 1 ? tr("Delete Item?") : tr("Delete Items?"), title, message,
                       tr("Delete"), [guard = QPointer<BrowserView>(this), rows] {
                           // The guard makes a confirmation answered after the view is destroyed
                           // do nothing; the rows were captured by value when the question was
                           // asked.
                           if (guard) guard->deleteNow(rows);
                       });
}

// The toast reports the count deleteEntries returns, not rows.size().
void BrowserView::deleteNow(const QList<Entry>& rows) {
    if (rows.isEmpty()) return;
    run(model_->deleteEntries(rows), [this, rows](int deleted) {
        // A search's rows of what is gone go too.
        model_->search().removeResults(rows);
        showToast(tr("Deleted %n objects", nullptr, deleted));
    });
}

void BrowserView::download(const QList<Entry>& rows) {
    if (rows.isEmpty()) return;
    if (!Preferences::boolValue(PreferenceKey::askDownloadLocation, true)) {
        downloadInto(rows, downloadsFolder());
        return;
    }
    // A non-blocking, window-modal chooser that deletes itself on close; the rows are captured by
    // value because the selection may change before the user answers.
    auto* chooser = new QFileDialog(window(), tr("Download"), downloadsFolder());
    chooser->setObjectName(QStringLiteral("downloadChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, tr("Download Here"));
    connect(chooser, &QFileDialog::fileSelected, this, [this, rows](const QString& folder) {
        if (!folder.isEmpty()) downloadInto(rows, folder);
    });
    chooser->open();
}

// Failures while planning are described as failures to list a folder.
void BrowserView::downloadInto(const QList<Entry>& rows, const QString& folder) {
    // A search's rows come from many folders: each keeps its own name.
    const DownloadPlanner::Base base = model_->search().isActive()
                                           ? DownloadPlanner::Base::ownFolder
                                           : DownloadPlanner::Base::shownFolder;
    run(
        model_->downloadItems(rows, base),
        [this, folder](const DownloadPlan& plan) {
            // The safe ones go all the same; one alert names every key left out.
            if (!plan.refused.isEmpty()) {
                // A few keys are listed in the text, many in the box's details.
                const QString keys = plan.refused.join(QLatin1Char('\n'));
                // The threshold is 10. With 3 refused keys they are appended to the text; with 1,
                // refusalText stands alone; with 25, the text stays short and the keys go into the
                // box's details.
                const bool few = plan.refused.size() <= 10;
                QString text = DownloadPlanner::refusalText(plan.refused);
                if (few && plan.refused.size() > 1) text += QStringLiteral("\n\n") + keys;
                QMessageBox* box =
                    showAlert(window(), QStringLiteral("downloadRefused"),
                              tr("Some Items Not Downloaded"), text, QMessageBox::Warning);
                if (!few) box->setDetailedText(keys);
            }
            // Files of one name from different folders land side by side, numbered.
            const QList<DownloadItem> items = DownloadNames::distinct(plan.items);
            // When every item was refused there is nothing to download and nothing to ask.
            if (items.isEmpty()) return;
            // Which files are there already is a question for the disk, asked off the GUI thread.
            run(runInBackground([items, folder] { return DownloadNames::existing(items, folder); }),
                [this, items, folder](const QStringList& existing) {
                    // No name collides on disk, so the download starts without a question.
                    if (existing.isEmpty()) {
                        startDownload(items, folder);
                        return;
                    }
                    askReplace(items, folder, existing);
                });
        },
        AccountStore::ErrorContext::listingFolder);
}

void BrowserView::askReplace(const QList<DownloadItem>& items, const QString& folder,
                             const QStringList& existing) {
    // Shows only the destination folder's own name, e.g. "/home/u/Downloads" gives "Downloads".
    // When that name is empty, as for "/", the whole path is shown.
    const QString place =
        QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
    const QString title =
        existing.size() == 1
            ? tr("“%1” already exists in “%2”.").arg(existing.first(), place)
            : tr("%n files already exist in “%1”.", nullptr, int(existing.size())).arg(place);
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("downloadConflict"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(existing.size() == 1 ? tr("Replace File?") : tr("Replace Files?"));
    box->setText(title);
    box->setInformativeText(
        tr("Keep both by saving the downloads under new names, or replace the files there."));
    // Keep Both is the default, so Return never replaces a file; Escape maps to Cancel, which the
    // handler below ignores.
    QPushButton* keep = box->addButton(tr("Keep Both"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("downloadConflictKeepBoth"));
    QPushButton* replace = box->addButton(tr("Replace"), QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("downloadConflictReplace"));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("downloadConflictCancel"));
    box->setDefaultButton(keep);
    box->setEscapeButton(cancel);
    // The clicked button is compared with the captured pointers. These stay valid while the box
    // exists, and the box deletes itself once closed.
    connect(box, &QMessageBox::buttonClicked, this,
            [this, items, folder, keep, replace](QAbstractButton* clicked) {
                if (clicked == replace) {
                    startDownload(items, folder);
                } else if (clicked == keep) {
                    // New names are chosen against what is on disk, so that work runs off the GUI
                    // thread like the existence check.
                    run(runInBackground(
                            [items, folder] { return DownloadNames::keepingBoth(items, folder); }),
                        [this, folder](const QList<DownloadItem>& renamed) {
                            startDownload(renamed, folder);
                        });
                }
            });
    box->open();
}

void BrowserView::startDownload(const QList<DownloadItem>& items, const QString& folder) {
    // The model's account and bucket are read when the transfer starts; `folder` is only the local
    // destination.
    transfers_.download(items, model_->accountID(), model_->bucket(), folder);
}

void BrowserView::chooseUpload(bool folders) {
    auto* chooser = new QFileDialog(window(), folders ? tr("Upload Folder") : tr("Upload Files"),
                                    QDir::homePath());
    chooser->setObjectName(folders ? QStringLiteral("uploadFolderChooser")
                                   : QStringLiteral("uploadFilesChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    // In Directory mode filesSelected delivers a single folder path; in ExistingFiles mode it
    // delivers every file picked.
    chooser->setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    if (folders) chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, tr("Upload"));
    connect(chooser, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        if (!paths.isEmpty()) upload(paths);
    });
    chooser->open();
}

void BrowserView::upload(const QStringList& paths) {
    // Always the prefix shown now; paste passes its own prefix instead.
    uploadInto(paths, model_->prefix());
}

void BrowserView::uploadInto(const QStringList& paths, const QString& prefix,
                             std::function<void(const QList<Transfer*>&)> queued) {
    // Empty input returns before `queued` is ever called.
    if (paths.isEmpty()) return;
    UploadRequest request{paths, FolderRef{model_->accountID(), model_->bucket(), prefix},
                          std::nullopt, model_->client(), std::move(queued)};
    // The rows shown answer for the folder they list.
    if (prefix == model_->prefix()) {
        // Only the folder currently shown has rows to answer from. Folders and objects are sorted
        // into separate name sets.
        ListedFolder listed;
        for (const Entry& entry : model_->entries())
            (entry.isFolder() ? listed.folders : listed.objects).insert(entry.name());
        // The listing counts as complete only when no further page can be loaded.
        listed.complete = !model_->canLoadMore();
        request.listed = std::move(listed);
    }
    // Any failure in the asking or queueing goes through the usual alert, with the default error
    // context.
    uploadAsking(this, window(), transfers_, std::move(request),
                 [this](std::exception_ptr error) { reportFailure(error); });
}

// Counts both the listed rows and pasted pictures whose upload may not be listed yet. With prefix
// "photos/" and pasted key "photos/x.png", lastIndexOf gives 6, left(7) is "photos/" and "x.png"
// is added. At the root with key "x.png", slash is -1, left(0) is "" and the whole key is the
// name.
QSet<QString> BrowserView::takenNames() const {
    QSet<QString> names;
    for (const Entry& entry : model_->entries())
        names.insert(entry.name());
    for (const QString& key : pastedKeys_) {
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        if (key.left(slash + 1) == model_->prefix()) names.insert(key.mid(slash + 1));
    }
    return names;
}

// With no data passed, the system clipboard's content is used; if that is also null, nothing
// happens.
void BrowserView::paste(const QMimeData* data) {
    if (!data) data = QGuiApplication::clipboard()->mimeData();
    if (!data) return;
    // Captured now, so a folder change while the data is read still uploads where the paste
    // happened.
    const QString prefix = model_->prefix();
    // A picture's name is taken at once, so a second paste within the same second, even
    // before the first is written, gets a name of its own.
    QString pictureKey;
    QString pictureName;
    // A picture name is made only when no files were copied; copied files keep their own names.
    if (PastedFiles::copiedFiles(data).isEmpty() && PastedFiles::holdsPicture(data)) {
        pictureName = PastedFiles::fileName(QDateTime::currentDateTime(), takenNames());
        pictureKey = prefix + pictureName;
        // Reserved before the asynchronous read so takenNames sees the name at once.
        pastedKeys_.insert(pictureKey);
    }
    run(PastedFiles::read(data, pictureName), [this, prefix, pictureKey](const QStringList& files) {
        // Nothing came of the paste, so the reservation is released; removing an empty key when no
        // picture was made changes nothing.
        if (files.isEmpty()) {
            pastedKeys_.remove(pictureKey);
            return;
        }
        // The picture's file was ours: it goes once it is uploaded, or at once when nothing is.
        std::function<void(const QList<Transfer*>&)> queued;
        // Only a pasted picture produced a file of this view's own to clean up; the user's copied
        // files are never discarded.
        if (!pictureKey.isEmpty()) {
            queued = [files](const QList<Transfer*>& added) {
                // No transfers were queued, so the temporary files go at once; otherwise each goes
                // after its upload.
                if (added.isEmpty()) {
                    for (const QString& file : files)
                        PastedFiles::discard(file);
                }
                for (Transfer* upload : added)
                    PastedFiles::discardWhenUploaded(upload);
            };
        }
        uploadInto(files, prefix, std::move(queued));
    });
}

void BrowserView::askNewFolder() {
    auto* dialog = new NameDialog(QStringLiteral("newFolderDialog"), tr("New Folder"), QString(),
                                  tr("Create"), QString(), window());
    // "a/b" makes nested folders; a name of nothing but blanks and slashes makes none.
    dialog->setCheck([](const QString& text) {
        // For example " / " becomes "/", then "", so Create stays disabled; "a/b" becomes "ab",
        // which is accepted. The unaltered text is what createFolder receives.
        QString name = text.trimmed();
        name.remove(QLatin1Char('/'));
        return NameDialog::Verdict{!name.trimmed().isEmpty(), {}};
    });
    connect(dialog, &NameDialog::submitted, this,
            [this](const QString& name) { run(model_->createFolder(name)); });
    dialog->open();
}

void BrowserView::askRename(const Entry& entry) {
    // Folders cannot be renamed; the command returns with no dialog.
    if (entry.isFolder()) return;
    auto* dialog =
        new NameDialog(QStringLiteral("renameDialog"), tr("Rename"),
                       tr("Renaming copies the object to the new name and deletes the old one."),
                       tr("Rename"), entry.name(), window());
    // A slash is refused with a reason. An empty or unchanged name is refused without one.
    dialog->setCheck([entry](const QString& text) {
        const QString name = text.trimmed();
        if (name.contains(QLatin1Char('/'))) {
            return NameDialog::Verdict{
                false, tr("A name can't contain “/”: renaming keeps the object in its folder.")};
        }
        return NameDialog::Verdict{!name.isEmpty() && name != entry.name(), {}};
    });
    connect(dialog, &NameDialog::submitted, this,
            [this, entry](const QString& name) { renameChecked(entry, name); });
    dialog->open();
}

void BrowserView::renameChecked(const Entry& entry, const QString& newName) {
    // renamedKey yielding nothing means there is no key to rename to, and the command stops.
    const std::optional<QString> target = BrowserModel::renamedKey(entry, newName);
    if (!target) return;
    const QString name = newName.trimmed();
    auto confirm = [this, entry, name] {
        confirmDestructive(window(), QStringLiteral("replaceConfirmation"), tr("Replace File?"),
                           tr("“%1” already exists. Replace it?").arg(name),
                           tr("Renaming onto it replaces that object with this one. This can't be "
                              "undone."),
                           tr("Replace"), [guard = QPointer<BrowserView>(this), entry, name] {
                               if (guard) guard->renameNow(entry, name);
                           });
    };
    // The rows already listed are checked first, avoiding a request to the service.
    for (const Entry& row : model_->entries()) {
        if (row.key == *target) {
            confirm();
            return;
        }
    }
    // Not listed (another page, or added since): the service says whether it exists.
    run(model_->objectExists(*target), [this, entry, name, confirm](bool exists) {
        if (exists) {
            confirm();
        } else {
            renameNow(entry, name);
        }
    });
}

void BrowserView::renameNow(const Entry& entry, const QString& newName) {
    // The key is derived again because this is also reached from the replace confirmation.
    const std::optional<QString> target = BrowserModel::renamedKey(entry, newName);
    if (!target) return;
    run(model_->rename(entry, newName), [this, from = entry.key, to = *target] {
        // A search's row follows its object to the new name.
        model_->search().renameResult(from, to);
        // While searching, a selected renamed row is kept selected under its new key; selectKeys
        // replaces the whole selection with only that key.
        if (model_->search().isActive() && selection_.contains(from)) selectKeys({to});
    });
}

}  // namespace vandrel
