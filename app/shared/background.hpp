// Running blocking library calls off the GUI thread.
//
//   runInBackground([client] { return client.listBuckets(); })
//       .then(this, [this](QFuture<std::vector<R2Bucket>> done) { ... done.result() ... });
//
// The call runs on ioThreadPool(). Whatever it throws comes out of the future as itself
// (QtConcurrent would wrap it in QUnhandledException), so onFailed(context, [](const R2Error&)
// {...}) matches and QFuture::result() rethrows the original error.
//
// Where the continuation changes what holds the future, or starts more work that the same
// code awaits, take the end with whenFinished instead of then: see there.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>

namespace vandrel {

// The application's pool for blocking network and keyring calls: many threads, since they
// mostly wait. Never the global pool, which has one thread per core.
QThreadPool& ioThreadPool();

template <typename Function>
auto runInBackground(Function&& function) -> QFuture<std::invoke_result_t<std::decay_t<Function>>> {
    using Result = std::invoke_result_t<std::decay_t<Function>>;
    return QtConcurrent::run(&ioThreadPool(), std::forward<Function>(function))
        .onFailed([](const QUnhandledException& wrapped) -> Result {
            if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
            throw;
        });
}

// The error a finished future ended with (as itself, see above), or null when it ended well
// or was cancelled. For continuations: the future is finished, so this never waits.
template <typename T>
std::exception_ptr failureOf(QFuture<T> finished) {
    try {
        finished.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Calls done(future) on the context's thread once `future` has finished (or was cancelled),
// always from an event of the event loop: never within this call, not even when the future
// has finished already, and never inside one of the future's continuations. QFuture::then
// runs its continuation at once, inside then(), when the future has finished already, and
// Qt's continuation bookkeeping goes on using the future after the continuation returns: a
// continuation that drops the last copy of its own future, or attaches another continuation
// from within, can lock the thread up for good. `done` may do both. Dropped with `context`.
// Call on the context's thread.
template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject* context, Done done) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->future());
                     });
    watcher->setFuture(std::move(future));
}

}  // namespace vandrel
