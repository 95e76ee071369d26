// Where a transfer stands: waiting, moving, ended one of three ways, or left unfinished by an
// earlier run of the application (interrupted), waiting for the user to resume or remove it.
#pragma once

#include <QString>

namespace vandrel {

class TransferState {
public:
    enum class Kind { queued, running, finished, cancelled, failed, interrupted };

    // Any kind but failed, which carries its message: use failed().
    TransferState(Kind kind = Kind::queued) : kind_(kind) {}
    // `details`: what lies behind the message (AccountStore::details), for the tooltip.
    static TransferState failed(QString message, QString details = {}) {
        TransferState state(Kind::failed);
        state.message_ = std::move(message);
        state.details_ = std::move(details);
        return state;
    }

    Kind kind() const { return kind_; }
    // The text the user reads for a failure; empty for every other kind.
    const QString& message() const { return message_; }
    const QString& details() const { return details_; }

    // Queued or running: it still occupies the queue. An interrupted transfer does not: it
    // waits for the user, and no slot is kept for it.
    bool isActive() const { return kind_ == Kind::queued || kind_ == Kind::running; }

    // Two failures are equal when their messages and details are.
    bool operator==(const TransferState&) const = default;

private:
    Kind kind_;
    QString message_;
    QString details_;
};

}  // namespace vandrel
