// Small helpers shared by the browser tests.
#pragma once

#include <gtest/gtest.h>

#include <QFuture>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <exception>

#include "browser/browser_model.hpp"

// Readable failures for Qt's strings (and lists of them).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vandrel::testing {

inline constexpr int kWaitMs = 30'000;

// Waits until the future has finished (with a value, an error or a cancellation).
template <typename T>
bool finished(const QFuture<T>& future) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, kWaitMs);
}

// The error a finished future failed with; none when it has a value or was cancelled without
// one. (Qt marks a failed future cancelled too: only the error tells them apart.)
template <typename T>
std::exception_ptr failure(const QFuture<T>& future) {
    try {
        QFuture<T>(future).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The keys of the rows, in order.
inline QStringList keys(const QList<Entry>& entries) {
    QStringList result;
    for (const Entry& entry : entries)
        result.append(entry.key);
    return result;
}

// Watches a model for the end of its next listing.
class ListingWatch {
public:
    explicit ListingWatch(const BrowserModel& model)
        : spy_(&model, &BrowserModel::loadingChanged) {}
    // True once the model has stopped loading after this watch began.
    bool ended() {
        return QTest::qWaitFor([&] { return !spy_.isEmpty() && !spy_.last().at(0).toBool(); },
                               kWaitMs);
    }

private:
    QSignalSpy spy_;
};

// Opens a folder and waits until its listing has been applied.
inline bool openAndWait(BrowserModel& model, const QString& prefix) {
    ListingWatch watch(model);
    model.open(prefix);
    return watch.ended();
}

// Lists the model's folder again and returns its row for `key`; a failure when there is none.
inline Entry listedRow(BrowserModel& model, const QString& key) {
    ListingWatch watch(model);
    model.reload();
    EXPECT_TRUE(watch.ended());
    for (const Entry& entry : model.entries()) {
        if (entry.key == key) return entry;
    }
    ADD_FAILURE() << "no row " << key.toStdString();
    return {};
}

}  // namespace vandrel::testing
