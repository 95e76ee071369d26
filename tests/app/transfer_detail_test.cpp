// What a row of the transfers list says (its status line) and offers (its one action).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <chrono>
#include <optional>

#include "transfers/transfer.hpp"
#include "transfers/transfer_detail.hpp"

namespace vandrel::testing {
namespace {

using Kind = TransferState::Kind;

TEST(TransferDetailTest, StatusLineOfEveryState) {
    struct Case {
        TransferState state;
        std::int64_t completed;
        std::int64_t total;
        double speed;
        std::optional<double> remaining;
        QString text;
    };
    const Case cases[] = {
        {Kind::queued, 0, 0, 0, {}, QStringLiteral("Waiting · 0 bytes")},
        {Kind::queued, 0, 512'000, 0, {}, QStringLiteral("Waiting · 512 KB")},
        // No speed measured yet: the sizes only, no time left either.
        {Kind::running, 12'300'000, 100'000'000, 0, {}, QStringLiteral("12.3 MB / 100 MB")},
        {Kind::running, 12'300'000, 100'000'000, 2'100'000.9, 42.0,
         QStringLiteral("12.3 MB / 100 MB · 2.1 MB/s · 42s left")},
        // Time left: at least a second, units chosen before rounding, at most two of them.
        {Kind::running, 0, 1000, 1000, 0.4, QStringLiteral("0 bytes / 1 KB · 1 KB/s · 1s left")},
        {Kind::running, 0, 1000, 1000, 59.5, QStringLiteral("0 bytes / 1 KB · 1 KB/s · 60s left")},
        {Kind::running, 0, 1000, 1000, 61.0,
         QStringLiteral("0 bytes / 1 KB · 1 KB/s · 1m 1s left")},
        {Kind::running, 0, 1000, 1000, 3900.0,
         QStringLiteral("0 bytes / 1 KB · 1 KB/s · 1h 5m left")},
        {Kind::finished, 100'000'000, 100'000'000, 0, {}, QStringLiteral("Done \u00B7 100 MB")},
        {Kind::cancelled, 10, 100, 0, {}, QStringLiteral("Cancelled")},
        // Left by an earlier run: what is done of the whole, when known.
        {Kind::interrupted,
         1'200'000'000,
         4'000'000'000,
         0,
         {},
         QStringLiteral("Interrupted · 1.2 GB of 4 GB")},
        {Kind::interrupted, 0, 512'000, 0, {}, QStringLiteral("Interrupted · 0 bytes of 512 KB")},
        {Kind::interrupted, -1, 4'000'000'000, 0, {}, QStringLiteral("Interrupted · 4 GB")},
        // A failure reads as the service or system said it, markup included, as plain text.
        {TransferState::failed(QStringLiteral("<b>Access Denied</b> & more")),
         10,
         100,
         0,
         {},
         QStringLiteral("<b>Access Denied</b> & more")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransferDetail::text(c.state, c.completed, c.total, c.speed, c.remaining), c.text)
            << c.text.toStdString();
    }
}

TEST(TransferDetailTest, ARunningRecordShowsItsMeasuredSpeedAndTimeLeft) {
    Transfer transfer({}, Transfer::Kind::upload, "a.bin", "b", "a.bin", {}, "/tmp/a.bin",
                      1'200'000);
    EXPECT_EQ(TransferDetail::text(transfer), QStringLiteral("Waiting · 1.2 MB"));
    transfer.setState(Kind::running);
    const auto start = std::chrono::steady_clock::now();
    transfer.record(0, start);
    transfer.record(500'000, start + std::chrono::seconds(1));
    // Under two seconds of history: not measured yet.
    EXPECT_EQ(TransferDetail::text(transfer), QStringLiteral("500 KB / 1.2 MB"));
    transfer.record(1'000'000, start + std::chrono::seconds(2));
    // 500 KB/s with 200 KB to go: 0.4 s, shown as a whole second.
    EXPECT_EQ(TransferDetail::text(transfer), QStringLiteral("1 MB / 1.2 MB · 500 KB/s · 1s left"));
}

TEST(TransferDetailTest, AStalledTransferWaitsForTheServerAndPromisesNoTime) {
    Transfer transfer({}, Transfer::Kind::upload, "a.bin", "b", "a.bin", {}, "/tmp/a.bin",
                      100'000'000);
    transfer.setState(Kind::running);
    const auto start = std::chrono::steady_clock::now();
    const auto after = [start](double seconds) {
        return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    };
    // Everything but the last bytes handed over at once, then nothing moves.
    transfer.record(1'000'000, after(0));
    transfer.record(99'200'000, after(2));
    EXPECT_EQ(TransferDetail::text(transfer),
              QStringLiteral("99.2 MB / 100 MB · 49.1 MB/s · 1s left"));
    transfer.record(99'200'000, after(5));  // a report that moved nothing
    QSignalSpy changed(&transfer, &Transfer::speedChanged);
    transfer.noteTime(after(6.9));
    EXPECT_FALSE(transfer.isWaiting());
    EXPECT_EQ(changed.count(), 0);
    transfer.noteTime(after(7));
    EXPECT_TRUE(transfer.isWaiting());
    EXPECT_EQ(changed.count(), 1) << "the row repaints";
    EXPECT_EQ(TransferDetail::text(transfer),
              QStringLiteral("99.2 MB / 100 MB · Waiting for the server…"));
    transfer.noteTime(after(60));
    EXPECT_EQ(TransferDetail::text(transfer),
              QStringLiteral("99.2 MB / 100 MB · Waiting for the server…"));

    // The next byte that moves ends the wait.
    transfer.record(99'600'000, after(61));
    EXPECT_FALSE(transfer.isWaiting());
    EXPECT_FALSE(TransferDetail::text(transfer).contains(QStringLiteral("Waiting")));
    // An ended transfer waits for nothing.
    transfer.setState(Kind::finished);
    transfer.noteTime(after(120));
    EXPECT_FALSE(transfer.isWaiting());
}

TEST(TransferDetailTest, TheOneActionOfEachState) {
    struct Case {
        Transfer::Kind kind;
        TransferState state;
        bool refused;
        TransferAction action;
    };
    const Case cases[] = {
        {Transfer::Kind::upload, Kind::queued, false, TransferAction::cancel},
        {Transfer::Kind::download, Kind::running, false, TransferAction::cancel},
        {Transfer::Kind::upload, Kind::cancelled, false, TransferAction::retry},
        {Transfer::Kind::download, TransferState::failed("x"), false, TransferAction::retry},
        // A retry could not help a refused transfer: no button at all.
        {Transfer::Kind::download, TransferState::failed("x"), true, TransferAction::none},
        {Transfer::Kind::upload, TransferState::failed("x"), true, TransferAction::none},
        {Transfer::Kind::upload, Kind::finished, false, TransferAction::none},
        {Transfer::Kind::download, Kind::finished, false, TransferAction::showInFolder},
        {Transfer::Kind::upload, Kind::interrupted, false, TransferAction::resume},
        {Transfer::Kind::download, Kind::interrupted, false, TransferAction::resume},
    };
    for (const Case& c : cases) {
        Transfer transfer({}, c.kind, "f", "b", "f", {}, "/tmp/f", 1);
        if (c.refused) {
            transfer.refuse(c.state.message());
        } else {
            transfer.setState(c.state);
        }
        EXPECT_EQ(TransferDetail::action(transfer), c.action)
            << static_cast<int>(c.kind) << " " << static_cast<int>(c.state.kind());
        // Only an interrupted transfer has a second button: Remove.
        EXPECT_EQ(TransferDetail::secondAction(transfer), c.state.kind() == Kind::interrupted
                                                              ? TransferAction::remove
                                                              : TransferAction::none);
    }
    EXPECT_EQ(TransferDetail::actionText(TransferAction::cancel), QStringLiteral("Cancel"));
    EXPECT_EQ(TransferDetail::actionText(TransferAction::retry), QStringLiteral("Retry"));
    EXPECT_EQ(TransferDetail::actionText(TransferAction::showInFolder),
              QStringLiteral("Show in Folder"));
    EXPECT_TRUE(TransferDetail::actionText(TransferAction::none).isEmpty());
}

}  // namespace
}  // namespace vandrel::testing
