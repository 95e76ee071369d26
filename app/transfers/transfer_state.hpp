// Where a transfer stands: waiting, moving, or ended one of three ways.
#pragma once

#include <QString>

namespace vandrel {

class TransferState {
public:
    enum class Kind { queued, running, finished, cancelled, failed };

    // Any kind but failed, which carries its message: use failed().
    TransferState(Kind kind = Kind::queued) : kind_(kind) {}
    static TransferState failed(QString message) {
        TransferState state(Kind::failed);
        state.message_ = std::move(message);
        return state;
    }

    Kind kind() const { return kind_; }
    // The text the user reads for a failure; empty for every other kind.
    const QString& message() const { return message_; }

    // Queued or running: it still occupies the queue.
    bool isActive() const { return kind_ == Kind::queued || kind_ == Kind::running; }

    // Two failures are equal when their messages are.
    bool operator==(const TransferState&) const = default;

private:
    Kind kind_;
    QString message_;
};

}  // namespace vandrel
