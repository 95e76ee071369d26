#include "preview/preview_fetcher.hpp"

#include <QFutureWatcher>
#include <QPromise>
#include <exception>
#include <memory>
#include <utility>

#include "browser/browser_model.hpp"
#include "preview/preview_cache.hpp"
#include "shared/background.hpp"

namespace vandrel {

PreviewFetcher& PreviewFetcher::of(BrowserModel& model) {
    if (auto* existing = model.findChild<PreviewFetcher*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new PreviewFetcher(model);
}

PreviewFetcher::PreviewFetcher(BrowserModel& model) : QObject(&model), model_(model) {}

PreviewFetcher::~PreviewFetcher() {
    stop();
}

QFuture<QString> PreviewFetcher::fetch(const Entry& entry) {
    QString file = PreviewCache::fileFor(PreviewCache::root(), model_.bucket(), entry);
    if (running_ && running_->file == file && !running_->future.isCanceled()) {
        return running_->future;
    }
    stop();

    // The future handed out is the promise's, not the download's own: it must end cancelled
    // when stopped, where the download fails with the transport's cancellation error.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    std::stop_source stopSource;
    const QFuture<QString> handedOut = promise->future();
    running_ = Running{file, handedOut, stopSource};

    // A caller's QFuture::cancel() reaches the request through the stop.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::canceled, this,
            [stopSource]() mutable { stopSource.request_stop(); });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(handedOut);

    auto download = [client = model_.client(), bucket = model_.bucket(), entry,
                     file = std::move(file), token = stopSource.get_token()] {
        return PreviewCache::fetch(client, bucket, entry, file, token);
    };
    // Dropped with the fetcher: the promise then goes too, which ends its future cancelled.
    // From an event, never inside this call: a copy found in the cache ends the download at
    // once, and its end resets running_.
    whenFinished(runInBackground(std::move(download)), this,
                 [this, promise, stopSource](const QFuture<QString>& done) {
                     if (running_ && running_->stop == stopSource) running_.reset();
                     if (stopSource.stop_requested() || promise->isCanceled()) {
                         promise->future().cancel();
                     } else {
                         try {
                             promise->addResult(done.result());
                         } catch (...) {
                             promise->setException(std::current_exception());
                         }
                     }
                     promise->finish();
                 });
    return handedOut;
}

void PreviewFetcher::stop() {
    if (!running_) return;
    // Cancelled now, so the future cannot carry a result any more; it finishes when the
    // download, told to stop, has cleaned up.
    running_->stop.request_stop();
    running_->future.cancel();
    running_.reset();
}

}  // namespace vandrel
