// The account form against the local peer, with secrets in a real (private) Secret Service.
#include "accounts/account_form.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "accounts/secret_service_item.hpp"
#include "keyring_session.hpp"
#include "peer.hpp"
#include "settings/preferences.hpp"
#include "shared/background.hpp"
#include "shared/line_limited_label.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using kestovar::R2Jurisdiction;
using Status = AccountForm::Status;

// Upper bound in milliseconds for each wait on the form, the peer or the thread pool; a wait that
// runs out fails the check that holds it.
constexpr int kWaitMs = 30'000;
// Matched as a prefix of the status when the scoped token's listing is refused and no bucket was
// typed.
const char* const kCannotList = "This token can't list buckets. Enter the buckets it can access.";

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The secrets map as the keyring holds it; empty when there is no item.
QJsonObject storedSecrets() {
    // No item gives an empty object; text that is not a JSON object gives an empty object too,
    // since QJsonDocument::fromJson then yields a null document.
    std::optional<QString> item = itemSecret();
    if (!item) return {};
    return QJsonDocument::fromJson(item->toUtf8()).object();
}

// Requests the peer saw for the path, oldest first.
int peerRequestsFor(const QString& path) {
    // The peer's log is a JSON array with one object per request, each carrying its "path".
    const QJsonArray log =
        QJsonDocument::fromJson(QByteArray::fromStdString(peerControl("GET", "/log"))).array();
    int count = 0;
    for (const QJsonValue& entry : log)
        count += entry.toObject()["path"].toString() == path;
    return count;
}

// Each test gets a new store; form is a QPointer, so it turns null when the form deletes itself
// after saving, which is how success is seen.
class AccountFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so these tests only run against a real
        // Secret Service.
        ASSERT_EQ(keyringMode(), "keyring") << "run under tests/app/with_keyring.sh";
        peer();
        // The item is cleared before the cache is reset, so no secret from an earlier test
        // survives in either place.
        clearItem();
        Keychain::resetCache();
        Preferences::store()->clear();
        // Defaults are registered after the clear, so each test starts from them alone.
        Preferences::registerDefaults();
    }
    void TearDown() override {
        // Faults set by one test would otherwise stall or fail the requests of the next.
        peerControl("DELETE", "/faults");
        // A form that closed itself is already gone; only one left open by a failure is deleted
        // here.
        if (form) delete form.data();
        // Nothing may still run for the next test.
        EXPECT_TRUE(
            QTest::qWaitFor([] { return ioThreadPool().activeThreadCount() == 0; }, kWaitMs));
        Preferences::store()->clear();
    }

    // With no account the form adds one; with an account it edits that one.
    AccountForm* open(std::optional<Account> account = std::nullopt) {
        form = new AccountForm(store, std::move(account), nullptr);
        form->open();
        return form;
    }
    template <typename T>
    T* child(const char* name) const {
        // A missing widget is reported under its object name.
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QLineEdit* field(const char* name) const { return child<QLineEdit>(name); }
    QPushButton* confirm() const { return child<QPushButton>("confirmButton"); }

    void fill(const QString& accountID, const std::string& keyID, const QString& secret,
              const QString& buckets = {}) {
        field("accountIDField")->setText(accountID);
        field("accessKeyIDField")->setText(text(keyID));
        field("secretField")->setText(secret);
        field("bucketsField")->setText(buckets);
    }
    // Waits until the form has closed itself after saving, or has failed.
    void waitForOutcome() {
        // Success closes and deletes the form, nulling the pointer; failure leaves it open with a
        // failed status.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form || form->status().kind == Status::Kind::failed; }, kWaitMs));
    }

    AccountStore store;
    QPointer<AccountForm> form;
};

TEST_F(AccountFormTest, NewAccountWithOnlyIDKeyAndSecretIsStoredUnderTheIDsFirstEightCharacters) {
    open();
    // The spies are attached before any input, so every status change from the click is recorded.
    QSignalSpy saved(form.data(), &AccountForm::saved);
    QSignalSpy statuses(form.data(), &AccountForm::statusChanged);
    // With every field empty the form cannot be saved.
    EXPECT_FALSE(confirm()->isEnabled());
    // Blanks around the typed values go; the secret is tested and stored trimmed.
    fill("  testacct0123456789 ", peer().keyID, " " + text(peer().secret) + "\n");
    ASSERT_TRUE(confirm()->isEnabled());

    // Return in a field triggers the default button, which is confirm.
    QTest::keyClick(field("secretField"), Qt::Key_Return);
    // The status turns to testing at once, before any event is processed.
    EXPECT_EQ(form->status(), Status::testing());
    EXPECT_FALSE(confirm()->isEnabled());
    waitForOutcome();
    // If the form is still open, its status text explains the failure.
    ASSERT_FALSE(form) << "failed: " << form->status().text.toStdString();

    ASSERT_EQ(saved.count(), 1);
    ASSERT_EQ(store.accounts().size(), 1);
    const Account& stored = store.accounts().front();
    EXPECT_EQ(saved.front().front().toUuid(), stored.id);
    // The name comes from the first eight characters of the trimmed ID: "testacct0123456789" gives
    // "testacct".
    EXPECT_EQ(stored.name, "testacct");
    EXPECT_EQ(stored.accountID, "testacct0123456789");
    EXPECT_EQ(stored.accessKeyID, text(peer().keyID));
    EXPECT_TRUE(stored.pinnedBuckets.isEmpty());
    // Secrets are keyed by the account's ID text.
    EXPECT_EQ(storedSecrets()[stored.idText()].toString(), text(peer().secret));
    // The listing passed before the form closed, and said how many buckets it found; the
    // spinner of the keyring's write came after it.
    ASSERT_GE(statuses.count(), 3);
    EXPECT_EQ(statuses.last().front().value<Status>(), Status::testing());
    const auto passed = statuses.at(statuses.count() - 2).front().value<Status>();
    EXPECT_EQ(passed.kind, Status::Kind::passed);
    EXPECT_TRUE(QRegularExpression("^\\d+ buckets$").match(passed.text).hasMatch())
        << passed.text.toStdString();
}

TEST_F(AccountFormTest, EditingWithTheSecretLeftEmptyTestsAndKeepsTheStoredSecret) {
    // The account is stored before the form opens, so the form is editing, not adding.
    Account account = Account::make();
    account.name = "Work";
    account.accountID = "testacct";
    account.accessKeyID = text(peer().keyID);
    account.pinnedBuckets = {"team-alpha"};
    store.save(account, text(peer().secret));
    // The form reads the secret from the keyring, not from the store's cache.
    Keychain::resetCache();

    open(account);
    EXPECT_EQ(field("secretField")->text(), "");
    EXPECT_EQ(field("secretField")->placeholderText(), "Unchanged");
    EXPECT_EQ(field("bucketsField")->text(), "team-alpha");
    EXPECT_EQ(confirm()->text(), "Save");
    // Editing may save with the secret empty, unlike adding.
    ASSERT_TRUE(confirm()->isEnabled());
    field("nameField")->setText("Work, renamed");
    QTest::mouseClick(confirm(), Qt::LeftButton);
    // The peer checks every signature: a test with a wrong or empty secret would fail here.
    waitForOutcome();
    ASSERT_FALSE(form) << "failed: " << form->status().text.toStdString();

    ASSERT_EQ(store.accounts().size(), 1);
    EXPECT_EQ(store.accounts().front().name, "Work, renamed");
    EXPECT_EQ(store.accounts().front().pinnedBuckets, QStringList{"team-alpha"});
    // Exactly one entry remains, still holding the original secret.
    EXPECT_EQ(storedSecrets(), (QJsonObject{{account.idText(), text(peer().secret)}}));
}

TEST_F(AccountFormTest, ATokenThatCannotListBucketsNeedsBucketsItCanRead) {
    const QString scopedSecret = text(peer().scopedSecret);
    const struct {
        QString buckets;
        std::optional<QString> failure;  // nothing: the account is stored
        QStringList pinned;
    } cases[] = {
        {"", QString(kCannotList), {}},
        {"team-alpha", std::nullopt, {"team-alpha"}},
        // A bucket the token may not read fails with its name first.
        {"team-alpha, someone-elses", QStringLiteral("someone-elses: "), {}},
    };
    // Each case has its own store and form, built directly rather than through open, so accounts
    // from earlier cases don't show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buckets.toStdString());
        AccountStore fresh;
        // Kept in the fixture's pointer, so TearDown deletes the form if an assertion ends the
        // loop.
        form = new AccountForm(fresh, std::nullopt, nullptr);
        form->open();
        fill("testacct", peer().scopedKeyID, scopedSecret, c.buckets);
        QTest::mouseClick(confirm(), Qt::LeftButton);
        waitForOutcome();
        if (c.failure) {
            ASSERT_TRUE(form);
            EXPECT_TRUE(form->status().text.startsWith(*c.failure))
                << form->status().text.toStdString();
            EXPECT_TRUE(fresh.accounts().isEmpty());
            EXPECT_TRUE(storedSecrets().isEmpty());
            // The user may correct the form and try again.
            EXPECT_TRUE(confirm()->isEnabled());
            // The failed form stays open and must go before the next case creates its own.
            delete form.data();
        } else {
            ASSERT_FALSE(form) << "failed: " << form->status().text.toStdString();
            ASSERT_EQ(fresh.accounts().size(), 1);
            EXPECT_EQ(fresh.accounts().front().pinnedBuckets, c.pinned);
            EXPECT_EQ(storedSecrets()[fresh.accounts().front().idText()].toString(), scopedSecret);
            // The next case expects an empty keyring, so the stored account is removed.
            fresh.remove(fresh.accounts().front().id);
        }
    }
}

TEST_F(AccountFormTest, CancelWhileConnectingStoresNothingEvenWhenTheTestWouldPass) {
    open();
    fill("testacct", peer().keyID, text(peer().secret));
    // No event is processed between the click and Esc, so the answer cannot reach the form
    // before it is cancelled: the listing passes, but nobody is waiting for it.
    confirm()->click();
    ASSERT_EQ(form->status(), Status::testing());
    // Escape on a field closes the dialog, as the cancel button does.
    QTest::keyClick(field("nameField"), Qt::Key_Escape);
    ASSERT_FALSE(form->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([] { return ioThreadPool().activeThreadCount() == 0; }, kWaitMs));
    // A short extra wait lets any late result be delivered, so a late save would show below.
    QTest::qWait(100);
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_FALSE(itemSecret());
    // Nothing about accounts reached the preferences either.
    EXPECT_TRUE(Preferences::store()->value("accounts").isNull());
}

TEST_F(AccountFormTest, CancelStopsATestTheServerDoesNotAnswer) {
    // The scoped token cannot list buckets, so the form goes on to read team-beta, which the
    // peer never answers.
    peerControl("POST", "/faults",
                R"({"method":"GET","path":"/team-beta","query":"list-type","action":"stall"})");
    // The log holds requests from earlier tests too, so only a rise over this count shows the new
    // request.
    const int before = peerRequestsFor("/team-beta");
    open();
    fill("testacct", peer().scopedKeyID, text(peer().scopedSecret), "team-beta");
    QTest::mouseClick(confirm(), Qt::LeftButton);
    // Cancelling only after the stalled request has reached the peer makes the cancel stop a live
    // request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peerRequestsFor("/team-beta") > before; }, kWaitMs));
    ASSERT_EQ(form->status(), Status::testing());
    auto* statusText = child<LineLimitedLabel>("statusText");
    EXPECT_EQ(statusText->fullText(), "Connecting…");
    EXPECT_TRUE(child<QWidget>("statusSpinner")->isVisible());
    EXPECT_FALSE(confirm()->isEnabled());
    // While confirm is disabled, cancel stays usable.
    EXPECT_TRUE(child<QPushButton>("cancelButton")->isEnabled());

    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form; }, kWaitMs));
    // The stalled request ends at once instead of waiting for a time-out.
    EXPECT_TRUE(QTest::qWaitFor([] { return ioThreadPool().activeThreadCount() == 0; }, 5'000));
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_FALSE(itemSecret());
}

TEST_F(AccountFormTest, AFailureFromTheServerIsShownAsPlainTextInAtMostThreeLines) {
    // Markup and length both test the status line: it must not render the tags, and it must cut
    // the text.
    const QString message =
        "<b>Not bold</b> & <a href=\"https://example.invalid\">not a link</a>, followed by "
        "a long explanation that cannot fit on three lines of a status line beside the "
        "buttons of a dialog only five hundred and twenty pixels wide, so it is cut short.";
    // The peer answers the listing at "/" with status 500 and this code and message.
    QJsonObject fault{{"method", "GET"}, {"path", "/"},      {"action", "status"},
                      {"status", 500},   {"code", "Broken"}, {"message", message}};
    peerControl("POST", "/faults",
                QJsonDocument(fault).toJson(QJsonDocument::Compact).toStdString());
    open();
    fill("testacct", peer().keyID, text(peer().secret));
    QTest::mouseClick(confirm(), Qt::LeftButton);
    waitForOutcome();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->status().kind, Status::Kind::failed);
    EXPECT_TRUE(form->status().text.contains(message)) << form->status().text.toStdString();

    auto* statusText = child<LineLimitedLabel>("statusText");
    EXPECT_EQ(statusText->textFormat(), Qt::PlainText);
    EXPECT_EQ(statusText->fullText(), form->status().text);
    // The label shows the text broken into lines, at most three, and the last ends in an ellipsis
    // when the text is cut.
    const QStringList shown = statusText->text().split('\n');
    EXPECT_LE(shown.size(), 3);
    EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << statusText->text().toStdString();
    // The whole text is the tooltip, escaped so that it cannot turn into markup.
    EXPECT_TRUE(statusText->toolTip().contains("&lt;b&gt;Not bold&lt;/b&gt;"));
    EXPECT_FALSE(statusText->toolTip().contains("<b>"));
    // After a failure the user can try again.
    EXPECT_TRUE(confirm()->isEnabled());
    EXPECT_TRUE(store.accounts().isEmpty());
}

TEST_F(AccountFormTest, FieldsTextsAndTheLiveEndpoint) {
    open();
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    // Delete-on-close is what lets the fixture's QPointer signal a finished save.
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(field("nameField")->placeholderText(), "Personal");
    EXPECT_EQ(field("accountIDField")->placeholderText(), "32-character ID from the dashboard");
    EXPECT_EQ(field("secretField")->placeholderText(), "");
    EXPECT_EQ(field("secretField")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field("bucketsField")->placeholderText(), "Optional, e.g. photos, backups");
    EXPECT_EQ(confirm()->text(), "Add Account");
    EXPECT_TRUE(confirm()->isDefault());
    auto* picker = child<QComboBox>("jurisdictionPicker");
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Default");
    EXPECT_EQ(picker->itemText(1), "European Union");
    EXPECT_EQ(picker->itemText(2), "FedRAMP");

    auto* endpoint = child<QLabel>("endpointLabel");
    EXPECT_EQ(endpoint->textFormat(), Qt::PlainText);
    EXPECT_TRUE(endpoint->textInteractionFlags() & Qt::TextSelectableByMouse);
    // With no ID typed, the host shows a placeholder.
    EXPECT_EQ(endpoint->text(), "https://<account-id>.r2.cloudflarestorage.com");
    field("accountIDField")->setText(" abc123 ");
    picker->setCurrentIndex(1);
    // The ID is trimmed, and index 1, the European Union, adds the "eu" label.
    EXPECT_EQ(endpoint->text(), "https://abc123.eu.r2.cloudflarestorage.com");

    // The help link goes to the token page; the test never follows it.
    auto* link = child<QLabel>("tokenLink");
    EXPECT_FALSE(link->openExternalLinks());
    const QUrl page = AccountForm::tokenPageURL();
    EXPECT_EQ(page.scheme(), "https");
    EXPECT_EQ(QUrlQuery(page).queryItemValue("to"), "/:account/r2/api-tokens");
    // The label holds markup, so the URL appears fully encoded and HTML-escaped.
    EXPECT_TRUE(link->text().contains(page.toString(QUrl::FullyEncoded).toHtmlEscaped()));
    EXPECT_TRUE(link->text().contains("Create a token in R2 → Manage API tokens"));
}

TEST(AccountFormValuesTest, Endpoint) {
    const struct {
        QString accountID;
        R2Jurisdiction jurisdiction;
        QString expected;
    } cases[] = {
        {"", R2Jurisdiction::default_, "https://<account-id>.r2.cloudflarestorage.com"},
        {" \t\n", R2Jurisdiction::fedramp, "https://<account-id>.fedramp.r2.cloudflarestorage.com"},
        {" abc \n", R2Jurisdiction::eu, "https://abc.eu.r2.cloudflarestorage.com"},
        {"a b", R2Jurisdiction::default_, "https://a b.r2.cloudflarestorage.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountForm::endpoint(c.accountID, c.jurisdiction), c.expected);
}

TEST(AccountFormValuesTest, BucketNames) {
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {"photos, backups photos,,logs", {"photos", "backups", "logs"}},
        {"", {}},
        {" ,\t,\n ", {}},
        {"Photos\tphotos\nlogs ,Photos", {"Photos", "photos", "logs"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountForm::bucketNames(c.text), c.expected);
}

TEST(AccountFormValuesTest, CanSave) {
    const struct {
        QString accountID, keyID, secret;
        bool isNew, expected;
    } cases[] = {
        {"id", "key", "secret", true, true}, {" \t", "key", "secret", true, false},
        {"id", " ", "secret", true, false},  {"id", "key", "", true, false},
        {"id", "key", " ", true, true},  // the secret is checked untrimmed
        {"id", "key", "", false, true},  // editing keeps the stored secret
        {"", "key", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccountForm::canSave(c.accountID, c.keyID, c.secret, c.isNew), c.expected)
            << c.accountID.toStdString() << "|" << c.keyID.toStdString() << "|"
            << c.secret.toStdString() << "|" << c.isNew;
    }
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

// Runs against a keyring behind a gate that can freeze it, with a 2-second timeout for its calls
// so that a hang fails quickly.
class AccountFormHungKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(keyringMode(), "gated") << "run under with_keyring.sh in gated mode";
        peer();
        Keychain::resetCache();
        Preferences::store()->clear();
        Preferences::registerDefaults();
        SecretServiceItem::setTimeout(std::chrono::seconds(2));
    }
    void TearDown() override {
        // A test that stops while the keyring is frozen would otherwise leave it frozen for the
        // next one.
        if (frozen) freezeStartedKeyring(false);
        if (form) delete form.data();
        EXPECT_TRUE(
            QTest::qWaitFor([] { return ioThreadPool().activeThreadCount() == 0; }, kWaitMs));
        // The timeout goes back to 30 seconds for the tests that follow.
        SecretServiceItem::setTimeout(std::chrono::seconds(30));
        Preferences::store()->clear();
    }

    AccountStore store;
    QPointer<AccountForm> form;
    bool frozen = false;
};

TEST_F(AccountFormHungKeyringTest, SavingWaitsOffTheGuiThreadAndSaysTheKeyringDoesNotAnswer) {
    // A keyring that runs, holds its name on the bus, and answers nothing.
    setGate("open");
    // Writing an empty map starts the keyring, so it is running and holds its bus name when
    // frozen.
    Keychain::write({});
    ASSERT_TRUE(startedKeyringRunning());
    // The cache is reset so the form's save goes to the frozen keyring.
    Keychain::resetCache();
    freezeStartedKeyring(true);
    frozen = true;

    form = new AccountForm(store, std::nullopt, nullptr);
    form->open();
    form->findChild<QLineEdit*>("accountIDField")->setText("testacct0123456789");
    form->findChild<QLineEdit*>("accessKeyIDField")->setText(text(peer().keyID));
    form->findChild<QLineEdit*>("secretField")->setText(text(peer().secret));
    // Attached after the fields are filled, so the first recorded status comes from the click.
    QSignalSpy statuses(form.data(), &AccountForm::statusChanged);
    // Ticks of the event loop while the save waits for the keyring: after the connection
    // test passed, the spinner is back until the keyring's answer.
    int ticksWhileSaving = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Counted only after the listing's testing and passed statuses and the save's testing
        // status, while that status lasts; a blocked GUI thread would fire no ticks.
        if (form && statuses.size() >= 3 && form->status() == Status::testing()) ++ticksWhileSaving;
    });
    ticker.start(50);
    form->findChild<QPushButton*>("confirmButton")->click();
    // With the 2-second timeout the save fails well within kWaitMs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form && form->status().kind == Status::Kind::failed; },
                                kWaitMs));
    ticker.stop();

    EXPECT_GT(ticksWhileSaving, 0) << "the GUI thread waited for the keyring";
    // Testing, passed, testing for the write, then failed.
    ASSERT_GE(statuses.size(), 4);
    EXPECT_EQ(statuses.at(1).front().value<Status>().kind, Status::Kind::passed);
    EXPECT_TRUE(form->status().text.contains("The keyring does not answer"))
        << form->status().text.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(store.accounts().isEmpty());

    // Once it answers again the same form saves.
    freezeStartedKeyring(false);
    frozen = false;
    // The same form, with its fields unchanged, tests and saves again.
    form->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form || form->status().kind == Status::Kind::failed; }, kWaitMs));
    ASSERT_FALSE(form) << form->status().text.toStdString();
    ASSERT_EQ(store.accounts().size(), 1);
    EXPECT_EQ(Keychain::read().value(store.accounts().front().idText()), text(peer().secret));
}

}  // namespace
}  // namespace vandrel
