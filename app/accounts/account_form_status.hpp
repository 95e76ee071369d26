// The outcome line of the account form: nothing, "Connecting…" with a spinner, a green
// "passed" text or a red "failed" text. GUI thread only.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace vandrel {

class BusyIndicator;
class LineLimitedLabel;

// Where a save of the account form stands.
struct AccountFormStatus {
    enum class Kind { idle, testing, passed, failed };

    Kind kind = Kind::idle;
    QString text;  // passed: how many buckets were found; failed: why

    static AccountFormStatus idle() { return {}; }
    static AccountFormStatus testing() { return {Kind::testing, {}}; }
    static AccountFormStatus passed(QString text) { return {Kind::passed, std::move(text)}; }
    static AccountFormStatus failed(QString text) { return {Kind::failed, std::move(text)}; }

    bool operator==(const AccountFormStatus&) const = default;
};

// Shows an AccountFormStatus: a failed text takes at most three lines and carries the whole
// text as its tooltip. Texts are shown as plain text.
class AccountFormStatusView : public QWidget {
    Q_OBJECT

public:
    explicit AccountFormStatusView(QWidget* parent = nullptr);

    void setStatus(const AccountFormStatus& status);
    const AccountFormStatus& status() const { return status_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AccountFormStatus status_;
    BusyIndicator* spinner_;
    QLabel* icon_;
    LineLimitedLabel* text_;
};

}  // namespace vandrel
