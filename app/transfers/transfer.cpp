/*
 * Keeps one transfer's progress, speed and waiting status, and emits each change signal only when
 * its value actually changes. record feeds progress reports into the rate tracker and clears
 * waiting whenever the byte count moves. noteTime, driven by the center's timer, sets waiting once
 * no byte has moved for kWaitingAfter. setState restarts the waiting clock and updates the
 * center's counts before stateChanged goes out.
 */
#include "transfers/transfer.hpp"

#include <algorithm>

#include "transfers/transfer_center.hpp"

namespace vandrel {

Transfer::Transfer(const QUuid& batch, Kind kind, const QString& name, const QString& bucket,
                   const QString& key, const QUuid& accountID, const QString& localPath,
                   std::int64_t total, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      batch_(batch),
      kind_(kind),
      name_(name),
      bucket_(bucket),
      key_(key),
      accountID_(accountID),
      localPath_(localPath),
      total_(total) {}

double Transfer::fraction() const {
    // With an unknown size (total 0) the fraction stays 0 and jumps to 1 only on finishing.
    if (total_ < 1) return state_.kind() == State::Kind::finished ? 1.0 : 0.0;
    // The clamp keeps a report of 1200 of 1000 bytes at 1.0 instead of 1.2.
    return std::min(static_cast<double>(completed_) / static_cast<double>(total_), 1.0);
}

std::optional<double> Transfer::remaining() const {
    if (state_.kind() != State::Kind::running || waiting_) return std::nullopt;
    return rate_.remaining(completed_, total_);
}

void Transfer::record(std::int64_t bytes, Instant at) {
    // Compared before setCompleted overwrites completed_, since afterwards the two would always be
    // equal.
    const bool moved = bytes != completed_;
    setCompleted(bytes);
    // Speed and waiting are captured first so that speedChanged fires only if recording changed
    // either one.
    const double before = rate_.speed();
    const bool wasWaiting = waiting_;
    rate_.record(bytes, at);
    if (moved) {
        lastMoved_ = at;
        waiting_ = false;
    }
    if (rate_.speed() != before || waiting_ != wasWaiting) emit speedChanged();
}

void Transfer::noteTime(Instant now) {
    // For example, last moved at 10 s and now 15 s makes it waiting; a transfer that is not
    // running never waits.
    const bool waiting = state_.kind() == State::Kind::running && now - lastMoved_ >= kWaitingAfter;
    if (waiting == waiting_) return;
    waiting_ = waiting;
    emit speedChanged();
}

void Transfer::resetProgress() {
    setCompleted(0);
    const double before = rate_.speed();
    rate_.reset();
    if (before != 0) emit speedChanged();
}

void Transfer::setTotal(std::int64_t total) {
    if (total == total_) return;
    total_ = total;
    emit totalChanged();
}

void Transfer::setCompleted(std::int64_t completed) {
    if (completed == completed_) return;
    completed_ = completed;
    emit completedChanged();
}

void Transfer::setState(const State& state) {
    if (state == state_) return;
    state_ = state;
    // A run's waiting is measured from its start; an ended transfer waits for nothing.
    if (state_.kind() == State::Kind::running) lastMoved_ = Instant::clock::now();
    waiting_ = false;
    // The center's counts first, so that whoever follows stateChanged reads them current.
    if (center_) center_->noteState(this);
    emit stateChanged();
}

void Transfer::refuse(const QString& message) {
    refused_ = true;
    setState(State::failed(message));
}

}  // namespace vandrel
