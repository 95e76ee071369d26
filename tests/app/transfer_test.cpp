// The transfer record: its progress figures, the 8-second sample rule behind its speed, and
// its states.
#include "transfers/transfer.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace vandrel {
namespace {

using Kind = TransferState::Kind;
using Instant = Transfer::Instant;
using std::chrono::milliseconds;

// Offsets the instant 1000 seconds past the clock's zero, so at(0) differs from a default Instant.
// duration_cast converts fractions such as 1.5 or 8.001 to the clock's tick.
Instant at(double seconds) {
    return Instant() + std::chrono::duration_cast<Instant::duration>(
                           std::chrono::duration<double>(1000 + seconds));
}

// A running upload by default, since most figures below need a running transfer.
std::unique_ptr<Transfer> make(std::int64_t total, Kind state = Kind::running) {
    auto transfer =
        std::make_unique<Transfer>(QUuid::createUuid(), Transfer::Kind::upload, "a/b.txt", "bucket",
                                   "in/a/b.txt", QUuid::createUuid(), "/tmp/a/b.txt", total);
    transfer->setState(state);
    return transfer;
}

// Both transfers get identical arguments, yet their ids differ, so each construction creates its
// own id.
TEST(TransferTest, StartsQueuedWithNothingDone) {
    const QUuid batch = QUuid::createUuid(), account = QUuid::createUuid();
    Transfer first(batch, Transfer::Kind::download, "x/y", "b", "p/x/y", account, "/d/x/y", 42);
    Transfer second(batch, Transfer::Kind::download, "x/y", "b", "p/x/y", account, "/d/x/y", 42);
    EXPECT_EQ(first.state(), TransferState(Kind::queued));
    EXPECT_EQ(first.completed(), 0);
    EXPECT_EQ(first.total(), 42);
    EXPECT_EQ(first.speed(), 0);
    EXPECT_EQ(first.batch(), batch);
    EXPECT_EQ(first.accountID(), account);
    EXPECT_FALSE(first.id().isNull());
    EXPECT_NE(first.id(), second.id());
}

TEST(TransferTest, FractionAndRemaining) {
    struct Case {
        std::int64_t total, completed;
        Kind state;
        double fraction;
    };
    // With a zero total, fraction is 0 unless finished, which gives 1. Completed above the total
    // caps at 1 (500 of 200). A finished transfer still reports its own 0.25 rather than 1.
    const Case cases[] = {
        {0, 0, Kind::queued, 0},         {0, 0, Kind::running, 0},
        {0, 0, Kind::finished, 1},       {0, 0, Kind::cancelled, 0},
        {200, 50, Kind::running, 0.25},  {200, 500, Kind::running, 1},
        {200, 50, Kind::finished, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "/" << c.completed);
        auto transfer = make(c.total, c.state);
        transfer->setCompleted(c.completed);
        EXPECT_DOUBLE_EQ(transfer->fraction(), c.fraction);
    }

    // Time left needs a running transfer with a measured, positive speed.
    auto transfer = make(10'000);
    transfer->record(1'000, at(0));
    EXPECT_FALSE(transfer->remaining());
    // The first sample alone gives no speed. The span 0…2 s gives (3000 − 1000) / 2 = 1000 B/s, so
    // (10000 − 3000) / 1000 = 7 s remain.
    transfer->record(3'000, at(2));  // 1,000 bytes a second
    ASSERT_TRUE(transfer->remaining());
    EXPECT_DOUBLE_EQ(*transfer->remaining(), 7.0);
    for (Kind other : {Kind::queued, Kind::finished, Kind::cancelled}) {
        transfer->setState(other);
        EXPECT_FALSE(transfer->remaining());
    }
    transfer->setState(Kind::running);
    // The window is now 0…4 s: (12000 − 1000) / 4 = 2750 B/s. The 12000 exceeds the 10000 total,
    // and remaining clamps to 0, not a negative time.
    transfer->record(12'000, at(4));  // past the total: nothing left
    EXPECT_DOUBLE_EQ(*transfer->remaining(), 0.0);
    // A figure that dropped (an upload part restarted) gives a negative speed and no time.
    transfer->record(500, at(6));
    EXPECT_LT(transfer->speed(), 0);
    EXPECT_FALSE(transfer->remaining());
}

TEST(TransferTest, SpeedIsMeasuredOverTheLastEightSecondsOnceTwoExist) {
    auto transfer = make(100'000'000);
    // Samples at 0, 1 and 1.5 s span only 1.5 s, under two seconds, so the speed stays 0. At 2 s
    // the speed is (2001000 − 1000) / 2 = 1000000.
    transfer->record(1'000, at(0));
    transfer->record(400'000, at(1));
    transfer->record(900'000, at(1.5));
    EXPECT_EQ(transfer->speed(), 0);
    transfer->record(2'001'000, at(2));
    EXPECT_DOUBLE_EQ(transfer->speed(), 1'000'000);

    // Once each second for 20 seconds, growing faster and faster: the speed covers seconds
    // 12…20 only.
    auto steady = make(100'000'000);
    // At t = 20 the oldest sample within 8 s is t = 12 (144000 bytes). The speed is (400000 −
    // 144000) / 8 = 32000.
    for (int t = 0; t <= 20; ++t)
        steady->record(std::int64_t(t) * t * 1000, at(t));
    EXPECT_DOUBLE_EQ(steady->speed(), (400'000.0 - 144'000.0) / 8);

    // A sample exactly 8 seconds old still counts; one older than that does not (what is
    // left then spans less than 2 seconds, so the speed stays as it was).
    struct Case {
        double last;
        double speed;
    };
    // With the last sample at 8.0, the 0 s sample stays: 8000 / 8 = 1000. At 8.001 it drops, and
    // 7.5…8.001 spans 0.501 s. The earlier speed was 0, from two zero-byte samples.
    for (Case c : {Case{8.0, 1'000}, Case{8.001, 0}}) {
        auto edge = make(100'000);
        edge->record(0, at(0));
        edge->record(0, at(7.5));
        edge->record(8'000, at(c.last));
        EXPECT_DOUBLE_EQ(edge->speed(), c.speed) << c.last;
    }
}

TEST(TransferTest, ResetForgetsProgressButNotTotalOrState) {
    auto transfer = make(1'000);
    transfer->record(100, at(0));
    transfer->record(600, at(3));
    ASSERT_GT(transfer->speed(), 0);
    transfer->resetProgress();
    EXPECT_EQ(transfer->completed(), 0);
    EXPECT_EQ(transfer->speed(), 0);
    EXPECT_EQ(transfer->fraction(), 0);
    EXPECT_EQ(transfer->total(), 1'000);
    EXPECT_EQ(transfer->state(), TransferState(Kind::running));
    // A new history: a second later there is no speed yet.
    transfer->record(0, at(10));
    transfer->record(500, at(11));
    EXPECT_EQ(transfer->speed(), 0);
}

TEST(TransferTest, ChangeSignalsFireOnlyOnChange) {
    auto transfer = make(1'000);
    QSignalSpy completed(transfer.get(), &Transfer::completedChanged);
    QSignalSpy speed(transfer.get(), &Transfer::speedChanged);
    QSignalSpy state(transfer.get(), &Transfer::stateChanged);
    transfer->record(100, at(0));
    // Recording the same 100 bytes again emits no second completedChanged. Speed first appears at
    // 2 s: (300 − 100) / 2 = 100.
    transfer->record(100, at(0.5));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(speed.count(), 0);
    transfer->record(300, at(2));
    EXPECT_EQ(speed.count(), 1);
    // Already running, so no stateChanged. The two failures below differ only in message and count
    // as two changes.
    transfer->setState(Kind::running);
    EXPECT_EQ(state.count(), 0);
    transfer->setState(TransferState::failed("a"));
    transfer->setState(TransferState::failed("b"));
    EXPECT_EQ(state.count(), 2);
}

TEST(TransferStateTest, FailuresCompareByMessage) {
    EXPECT_EQ(TransferState::failed("Access Denied"), TransferState::failed("Access Denied"));
    EXPECT_NE(TransferState::failed("Access Denied"), TransferState::failed("HTTP 500"));
    // An empty failure message is still unequal to cancelled, so the kind is compared as well as
    // the message.
    EXPECT_NE(TransferState::failed(""), TransferState(Kind::cancelled));
    EXPECT_NE(TransferState(Kind::finished), TransferState(Kind::cancelled));
    EXPECT_TRUE(TransferState(Kind::queued).isActive());
    EXPECT_TRUE(TransferState(Kind::running).isActive());
    EXPECT_FALSE(TransferState::failed("x").isActive());
}

}  // namespace
}  // namespace vandrel
