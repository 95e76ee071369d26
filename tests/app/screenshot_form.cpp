/*
 * Captures the account form twice through the shoot callback: freshly opened, and after saving
 * credentials the peer rejects. Each step returns early, with no message, if the form is not
 * visible within 5 s or the save does not reach the failed status within 20 s.
 */
#include "screenshot_form.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "accounts/account_form.hpp"
#include "shell/content_view.hpp"

namespace vandrel::testing {

void shootAccountForm(ContentView& content,
                      const std::function<void(const QString& name, QWidget* form)>& shoot) {
    content.openAccountForm();
    AccountForm* form = content.accountForm();
    // Nothing is shot if the content view has no form to show.
    if (!form) return;
    if (!QTest::qWaitFor([&] { return form->isVisible(); }, 5000)) return;
    shoot(QStringLiteral("12-account-form"), form);

    // A secret the peer does not know: the test fails with the service's answer.
    form->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Work"));
    form->findChild<QLineEdit*>(QStringLiteral("accountIDField"))
        ->setText(QStringLiteral("0123456789abcdef0123456789abcdef"));
    form->findChild<QLineEdit*>(QStringLiteral("accessKeyIDField"))
        ->setText(QStringLiteral("AKIDNOTKNOWNTOTHEPEER"));
    form->findChild<QLineEdit*>(QStringLiteral("secretField"))->setText(QStringLiteral("wrong"));
    // Saving tests the credentials against the peer. The status is then polled until it reports
    // failure.
    form->save();
    const bool failed = QTest::qWaitFor(
        [&] { return form->status().kind == AccountFormStatus::Kind::failed; }, 20'000);
    if (!failed) return;
    shoot(QStringLiteral("13-account-form-failed"), form);
    form->reject();
}

}  // namespace vandrel::testing
