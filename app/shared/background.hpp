// Running blocking library calls off the GUI thread.
//
//   runInBackground([client] { return client.listBuckets(); })
//       .then(this, [this](QFuture<std::vector<R2Bucket>> done) { ... done.result() ... });
//
// The call runs on ioThreadPool(). Whatever it throws comes out of the future as itself
// (QtConcurrent would wrap it in QUnhandledException), so onFailed(context, [](const R2Error&)
// {...}) matches and QFuture::result() rethrows the original error.
#pragma once

#include <QFuture>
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

}  // namespace vandrel
