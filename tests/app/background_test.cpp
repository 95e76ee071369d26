/*
 * Checks runInBackground, which runs a callable on a thread other than the application's main
 * thread and returns a QFuture. A continuation attached with then(context, …) runs back on the
 * main thread, and a context destroyed first drops it. An exception thrown by the work keeps its
 * own type, whether it reaches onFailed or waitForFinished. Several blocking calls must also be
 * able to run at the same time.
 */
#include "shared/background.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <memory>

#include "kestovar/r2_error.hpp"

namespace vandrel {
namespace {

using kestovar::R2Error;

TEST(BackgroundTest, RunsOffTheGuiThreadAndHandsTheResultBack) {
    QObject context;
    QThread* worker = nullptr;
    int applied = 0;
    QThread* appliedOn = nullptr;
    // The work returns 21 and the continuation doubles it, so 42 shows that the value crossed from
    // the worker thread.
    auto future = runInBackground([&] {
                      worker = QThread::currentThread();
                      return 21;
                  }).then(&context, [&](int value) {
        applied = value * 2;
        appliedOn = QThread::currentThread();
    });
    // qWaitFor spins the event loop, which the main-thread continuation needs in order to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10'000));
    EXPECT_EQ(applied, 42);
    EXPECT_NE(worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());
}

TEST(BackgroundTest, ErrorsComeOutAsThemselves) {
    QObject context;
    std::optional<std::string> caught;
    auto future = runInBackground([]() -> int {
                      throw R2Error::service(404, "NoSuchKey", "gone");
                  }).then(&context, [](int) {
                        ADD_FAILURE() << "no value expected";
                    }).onFailed(&context, [&](const R2Error& error) { caught = *error.code(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10'000));
    EXPECT_EQ(caught, "NoSuchKey");

    // With no continuation attached, waitForFinished rethrows the stored exception unchanged.
    auto failed = runInBackground([] { throw kestovar::CancelledError(); });
    EXPECT_THROW(failed.waitForFinished(), kestovar::CancelledError);
}

TEST(BackgroundTest, ManyBlockingCallsRunSideBySide) {
    // All of them must be in flight together, which the global pool (one thread per core)
    // would not allow on a small machine.
    constexpr int kCalls = 8;
    std::atomic<int> waiting{0};
    std::atomic<bool> release{false};
    QList<QFuture<void>> calls;
    for (int i = 0; i < kCalls; ++i) {
        calls.append(runInBackground([&] {
            ++waiting;
            while (!release)
                QThread::msleep(5);
        }));
    }
    // This passes only when all eight calls are inside their wait loop at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting == kCalls; }, 10'000));
    release = true;
    for (auto& call : calls)
        call.waitForFinished();
}

TEST(BackgroundTest, ContinuationIsDroppedWhenItsContextIsGone) {
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    bool ran = false;
    auto future = runInBackground([&] {
                      while (!release)
                          QThread::msleep(5);
                  }).then(context.get(), [&] { ran = true; });
    // The work is still held by the release loop, so the context is gone before any result
    // arrives.
    context.reset();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10'000));
    // This gives a queued continuation time to run, had it not been dropped.
    QTest::qWait(50);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vandrel
