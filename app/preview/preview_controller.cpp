/*
 * Runs the preview command on the GUI thread and hands its result to the PreviewWindow. Each
 * command gets a number from newest_ and its own stop_source, and every callback compares its
 * number with newest_ first, so an older command's outcome is dropped. Small objects go through
 * the model's PreviewFetcher. Larger ones go through fetchLarge, whose progress dialog is fed by a
 * shared atomic Progress written from the download thread. Both paths end in show, which builds
 * the PreviewContent off the GUI thread; end and fail clear the preparing state only for the
 * newest command.
 */
#include "preview/preview_controller.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <atomic>
#include <memory>

#include "accounts/account_store.hpp"
#include "browser/browser_error.hpp"
#include "browser/browser_model.hpp"
#include "preview/preview_fetcher.hpp"
#include "preview/preview_cache.hpp"
#include "preview/preview_window.hpp"
#include "shared/alerts.hpp"
#include "shared/background.hpp"
#include "shared/display_units.hpp"

namespace vandrel {

namespace {

// Images are decoded for a large window on a screen of scale 2.
constexpr QSize kImageBox(2560, 2560);
// Room left on the disk beyond the object itself.
constexpr qint64 kSpareBytes = qint64(256) << 20;

QString sizeText(qint64 bytes) {
    return DisplayUnits::byteCount(bytes);
}

// Bytes of a running download, written by its thread and read by a timer here.
struct Progress {
    // Written by the download thread's callback and polled every 100 ms by progressTimer_; atomics
    // because the two sides run on different threads.
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

}  // namespace

PreviewController::PreviewController(BrowserModel& model, QWidget* parentWindow, QObject* parent)
    : QObject(parent),
      model_(model),
      parentWindow_(parentWindow),
      window_(new PreviewWindow(parentWindow)),
      progressTimer_(new QTimer(this)) {
    progressTimer_->setInterval(100);
}

PreviewController::~PreviewController() {
    stop_.request_stop();
    closeProgress();
    delete window_.data();  // already gone when its parent went first
}

PreviewWindow* PreviewController::window() const {
    return window_.data();
}

QProgressDialog* PreviewController::progressDialog() const {
    return progress_.data();
}

void PreviewController::preview(const Entry& entry) {
    if (entry.isFolder()) return;
    // The old source is stopped and then replaced, so the previous download sees its stop while
    // this command starts with a token that is not stopped.
    stop_.request_stop();
    stop_ = std::stop_source();
    closeProgress();
    // Every callback of this command carries this id; any later preview or cancel increments
    // newest_, which silences them.
    const quint64 id = ++newest_;
    setPreparing(true);
    if (PreviewRules::fetches(entry)) {
        fetchSmall(id, entry);
        return;
    }
    // With the default askAbove of 1 GiB, a 500 MiB object downloads at once and a 2 GiB one is
    // asked about first.
    if (entry.size <= askAbove_) {
        fetchLarge(id, entry);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, tr("Download “%1”?").arg(entry.name()),
                                tr("“%1” is %2. The preview downloads all of it before showing it.")
                                    .arg(entry.name(), sizeText(entry.size)),
                                QMessageBox::NoButton, parentWindow_);
    box->setObjectName(QStringLiteral("previewLargeQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* download = box->addButton(tr("Download"), QMessageBox::AcceptRole);
    download->setObjectName(QStringLiteral("previewLargeQuestionDownload"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("previewLargeQuestionCancel"));
    // Cancel is the default button, so pressing Return on the question does not start a large
    // download.
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, download, id, entry] {
        // A newer command started while the question was open makes its answer irrelevant. Closing
        // it any way other than Download ends the command.
        if (id != newest_) return;
        if (box->clickedButton() == download) {
            fetchLarge(id, entry);
        } else {
            end(id);
        }
    });
    box->open();
}

void PreviewController::toggle(const Entry& entry) {
    if (window_->isVisible()) {
        window_->close();
        return;
    }
    preview(entry);
}

void PreviewController::cancel() {
    // A small fetch is left to finish: the preview pane may be waiting for the same copy.
    ++newest_;
    stop_.request_stop();
    closeProgress();
    setPreparing(false);
}

void PreviewController::fetchSmall(quint64 id, const Entry& entry) {
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, entry] {
        // deleteLater, not delete, because the watcher is still emitting this signal.
        watcher->deleteLater();
        if (id != newest_) return;
        const QFuture<QString> done = watcher->future();
        if (std::exception_ptr error = failureOf(done)) {
            fail(id, error);
            return;
        }
        if (done.isCanceled() || done.resultCount() == 0) {
            end(id);  // stopped by a newer preview of the model
            return;
        }
        show(id, entry, done.result());
    });
    watcher->setFuture(PreviewFetcher::of(model_).fetch(entry));
}

void PreviewController::fetchLarge(quint64 id, const Entry& entry) {
    const QString root = PreviewCache::root();
    QDir().mkpath(root);
    const QString file = PreviewCache::fileFor(root, model_.bucket(), entry);
    // A copy already in the cache with the object's exact size is shown without downloading.
    if (QFileInfo(file).size() == entry.size) {
        show(id, entry, file);
        return;
    }
    const QStorageInfo storage(root);
    // Needs the object's size plus 256 MiB, so a 2 GiB object needs 2.25 GiB free. When the volume
    // cannot be queried, the check is skipped.
    if (storage.isValid() && storage.bytesAvailable() < entry.size + kSpareBytes) {
        fail(
            id,
            std::make_exception_ptr(BrowserError(
                tr("There isn't enough free space to preview “%1”: it needs %2, %3 are "
                   "free.")
                    .arg(entry.name(), sizeText(entry.size), sizeText(storage.bytesAvailable())))));
        return;
    }

    auto progress = std::make_shared<Progress>();
    progress->total = entry.size;
    // The range 0..1000 makes the value per mille of the download, whatever the object's size.
    progress_ = new QProgressDialog(tr("Downloading “%1” for preview…").arg(entry.name()),
                                    tr("Cancel"), 0, 1000, parentWindow_);
    progress_->setObjectName(QStringLiteral("previewProgress"));
    auto* label = new QLabel(progress_);
    label->setTextFormat(Qt::PlainText);  // the name comes from the bucket
    progress_->setLabel(label);
    progress_->setLabelText(tr("Downloading “%1” for preview…").arg(entry.name()));
    progress_->setWindowTitle(tr("Preview"));
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, [this, id] {
        if (id == newest_) cancel();
    });
    // Drops the previous command's timeout handler, so only this download's Progress is reported.
    progressTimer_->disconnect();
    connect(progressTimer_, &QTimer::timeout, this, [this, progress, name = entry.name()] {
        if (!progress_) return;
        // Per mille: 300 MiB done of 1200 MiB gives 250. A total of zero is raised to 1 so the
        // division cannot fault, and the result is capped at 1000.
        const qint64 total = std::max<qint64>(1, progress->total.load());
        progress_->setValue(int(std::min<qint64>(1000, progress->done.load() * 1000 / total)));
        progress_->setLabelText(
            tr("Downloading “%1” for preview…\n%2 of %3")
                .arg(name, sizeText(progress->done.load()), sizeText(progress->total.load())));
    });
    progressTimer_->start();
    progress_->show();

    auto fetch = [client = model_.client(), bucket = model_.bucket(), entry, file,
                  token = stop_.get_token(), progress] {
        return PreviewCache::fetch(client, bucket, entry, file, token,
                                   [progress](std::int64_t done, std::int64_t total) {
                                       progress->done = done;
                                       // A reported total of zero or less keeps the entry's size
                                       // as the total.
                                       if (total > 0) progress->total = total;
                                   });
    };
    // A copy sharing this command's stop state, so the check below still sees this command's stop
    // after stop_ has been replaced.
    const std::stop_source stop = stop_;
    runInBackground(std::move(fetch)).then(this, [this, id, entry, stop](QFuture<QString> done) {
        if (id != newest_) return;
        closeProgress();
        // A stopped download ends the command silently; its result is not read.
        if (stop.stop_requested()) {
            end(id);
            return;
        }
        try {
            // An exception from result() is reported through fail as an alert.
            show(id, entry, done.result());
        } catch (...) {
            fail(id, std::current_exception());
        }
    });
}

void PreviewController::show(quint64 id, const Entry& entry, const QString& file) {
    runInBackground([entry, file] {
        // Runs off the GUI thread because contentOf reads the file and decodes images.
        return PreviewRules::contentOf(entry, file, kImageBox);
    }).then(this, [this, id, entry, file](QFuture<PreviewContent> read) {
        if (id != newest_) return;
        PreviewContent content;
        try {
            content = read.result();
        } catch (...) {
            fail(id, std::current_exception());
            return;
        }
        // The preparing state ends before the window is presented; a BrowserError from reading
        // text goes to fail instead.
        end(id);
        window_->present(entry, file, content);
    });
}

void PreviewController::end(quint64 id) {
    if (id == newest_) setPreparing(false);
}

void PreviewController::fail(quint64 id, std::exception_ptr error) {
    if (id != newest_) return;
    setPreparing(false);
    showErrorAlert(parentWindow_, AccountStore::describe(error));
}

void PreviewController::closeProgress() {
    progressTimer_->stop();
    if (progress_) {
        progress_->disconnect(this);  // closing a progress dialog reports it cancelled
        progress_->close();
        // The QPointer is cleared at once, so progressDialog() and the timer handler see no dialog
        // while deletion is pending.
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

void PreviewController::setPreparing(bool preparing) {
    // Emits preparingChanged only on an actual change, so repeated end calls signal once.
    if (preparing_ == preparing) return;
    preparing_ = preparing;
    emit preparingChanged(preparing_);
}

}  // namespace vandrel
