// The browser's preview command ("Preview", Space, Return on a file): fetches the object
// and shows it in the PreviewWindow.
//
// Commands may overlap; only the newest one counts. Starting a command stops the one before
// it, the outcome of an older command never opens the window, and isPreparing() (the
// browser's "Preparing preview…" overlay) stays true until the newest command has ended.
//
// Objects of up to 20 MiB come through the model's preview cache (shared with the preview
// pane, so a row previewed there is not fetched twice). Larger ones are downloaded into the
// same cache with a progress dialog that can cancel; above askAbove() the user is asked first,
// and a download that the disk has no room for is refused before it starts. A failure opens
// "Something went wrong"; a cancellation is silent.
//
// Lives on the GUI thread beside its model (which must outlive it); the window and the
// dialogs belong to `parentWindow`.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <stop_token>

#include "browser/entry.hpp"
#include "preview/preview_content.hpp"

class QProgressDialog;
class QTimer;

namespace vandrel {

class BrowserModel;
class PreviewWindow;

class PreviewController : public QObject {
    Q_OBJECT

public:
    // The command asks before downloading objects larger than this for a preview (1 GiB).
    static constexpr qint64 kDefaultAskAbove = qint64(1) << 30;

    PreviewController(BrowserModel& model, QWidget* parentWindow, QObject* parent = nullptr);
    ~PreviewController() override;

    // The preview command for `entry` (folders are ignored): fetches it and, unless a newer
    // command has started meanwhile, shows it in the window.
    void preview(const Entry& entry);
    // Space: closes the window when it is open, otherwise previews `entry`.
    void toggle(const Entry& entry);
    // Stops the running command; nothing opens for it.
    void cancel();

    // The newest command has not ended yet.
    bool isPreparing() const { return preparing_; }
    PreviewWindow* window() const;
    // The progress dialog of a large download while it runs.
    QProgressDialog* progressDialog() const;

    qint64 askAbove() const { return askAbove_; }
    void setAskAbove(qint64 bytes) { askAbove_ = bytes; }

signals:
    void preparingChanged(bool preparing);

private:
    struct Command;

    void fetchSmall(quint64 id, const Entry& entry);
    void fetchLarge(quint64 id, const Entry& entry);
    void show(quint64 id, const Entry& entry, const QString& file);
    void end(quint64 id);
    void fail(quint64 id, std::exception_ptr error);
    void closeProgress();
    void setPreparing(bool preparing);

    BrowserModel& model_;
    QPointer<QWidget> parentWindow_;
    QPointer<PreviewWindow> window_;
    quint64 newest_ = 0;
    bool preparing_ = false;
    qint64 askAbove_ = kDefaultAskAbove;
    std::stop_source stop_;  // the newest command's own download
    QPointer<QProgressDialog> progress_;
    QTimer* progressTimer_;
};

}  // namespace vandrel
