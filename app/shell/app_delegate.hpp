// Files handed to the application from outside (the command line, the desktop file's %U,
// or a later launch): each list is uploaded into the folder a browser showed last.
//
// Files that arrive before a main window has restored its selection are kept until then
// (setReady), instead of being dropped. GUI thread only; one per application.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "transfers/folder_ref.hpp"

class QWidget;

namespace vandrel {

class TransferCenter;

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // `alertParent` gives the window an alert belongs to (the active main window).
    explicit AppDelegate(std::function<QWidget*()> alertParent, QObject* parent = nullptr);

    // A main window has appeared and restored its selection: uploads go to `transfers`, and
    // files kept so far are handled now.
    void setReady(TransferCenter& transfers);
    bool isReady() const;

    // Uploads `files` (absolute local paths) into the transfer center's currentFolder, or
    // shows "Open a bucket first" when there is none. Before setReady() they are kept.
    void open(const QStringList& files);

    // Lists still waiting for a window.
    const QList<QStringList>& pending() const { return pending_; }

    // How files reach the folder shown (the application asks before replacing objects);
    // without one they are queued on the transfer center as they are.
    using Uploader = std::function<void(const QStringList& files, const FolderRef& folder)>;
    void setUploader(Uploader uploader) { uploader_ = std::move(uploader); }

private:
    void upload(const QStringList& files);

    std::function<QWidget*()> alertParent_;
    QPointer<TransferCenter> transfers_;
    QList<QStringList> pending_;
    Uploader uploader_;
};

}  // namespace vandrel
