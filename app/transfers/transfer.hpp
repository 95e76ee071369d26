// One file moving between this computer and a bucket: an upload of one local file or a
// download of one object, with its live progress, speed and time left.
//
// Lives on the GUI thread. The transfer center creates it, moves it through its states and
// feeds it progress; views read it and follow the change signals.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "shared/transfer_rate.hpp"
#include "transfers/transfer_state.hpp"

namespace vandrel {

class TransferCenter;

class Transfer : public QObject {
    Q_OBJECT

public:
    enum class Kind { upload, download };
    using State = TransferState;
    using Instant = TransferRate::Instant;

    // Queued, with nothing done yet and a fresh id.
    Transfer(const QUuid& batch, Kind kind, const QString& name, const QString& bucket,
             const QString& key, const QUuid& accountID, const QString& localPath,
             std::int64_t total, QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    // Shared by everything one upload or download call queued; a batch ends as a whole.
    const QUuid& batch() const { return batch_; }
    Kind kind() const { return kind_; }
    // What the list shows: the path relative to the dropped item's folder, or the planned
    // relative path of a download.
    const QString& name() const { return name_; }
    const QString& bucket() const { return bucket_; }
    const QString& key() const { return key_; }
    const QUuid& accountID() const { return accountID_; }
    // Source file of an upload, destination file of a download (absolute); empty for a
    // download refused before it was queued.
    const QString& localPath() const { return localPath_; }

    std::int64_t completed() const { return completed_; }
    // 0 when not known.
    std::int64_t total() const { return total_; }
    const State& state() const { return state_; }
    // Bytes per second over the last 8 seconds; 0 until 2 seconds of history exist.
    double speed() const { return rate_.speed(); }

    // Failed before it could run: its name, folder or destination cannot be transferred, so
    // a retry leaves it as it is.
    bool isRefused() const { return refused_; }

    // 0…1; a finished transfer of unknown size counts as complete.
    double fraction() const;
    // Seconds left, only while running at a positive speed and not waiting.
    std::optional<double> remaining() const;
    // Running, and no byte has moved for kWaitingAfter (as of the last noteTime): what was
    // sent is with the server, whose answer has not come. Speed and time left say nothing
    // then.
    bool isWaiting() const { return waiting_; }
    static constexpr std::chrono::seconds kWaitingAfter{5};

    // The center's side: a progress report of `bytes` done at `at`, and the state changes.
    void record(std::int64_t bytes, Instant at);
    // Brings isWaiting() up to `now`; the center calls it while the transfer runs.
    void noteTime(Instant now);
    void resetProgress();
    void setTotal(std::int64_t total);
    void setCompleted(std::int64_t completed);
    void setState(const State& state);
    // Fails it for good with `message` (see isRefused).
    void refuse(const QString& message);

signals:
    void completedChanged();
    void totalChanged();
    void stateChanged();
    void speedChanged();

private:
    friend class TransferCenter;

    const QUuid id_;
    const QUuid batch_;
    const Kind kind_;
    const QString name_;
    const QString bucket_;
    const QString key_;
    const QUuid accountID_;
    const QString localPath_;
    std::int64_t completed_ = 0;
    std::int64_t total_;
    State state_;
    TransferRate rate_;
    Instant lastMoved_{};  // when the figure last changed, or the transfer started running
    bool waiting_ = false;

    // Held by the center while the transfer's work runs: stops it. `run_` tells the reports
    // of one run from those of an earlier one.
    std::optional<std::stop_source> task_;
    QFuture<void> work_;  // the running work itself, which the center waits for at its end
    std::uint64_t run_ = 0;
    bool refused_ = false;
    // The center's bookkeeping: the center whose list holds it (told of every state change
    // before anyone else hears of it), the place in that list (increasing with every
    // addition) and the state it has last counted this transfer in.
    TransferCenter* center_ = nullptr;
    std::uint64_t order_ = 0;
    State::Kind counted_ = State::Kind::queued;
};

}  // namespace vandrel
