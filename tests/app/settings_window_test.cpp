// The settings window, offscreen: controls writing their preferences, the language and the
// appearance, the tab it reopens on, removing accounts, and the About pane against update
// feeds the local peer serves.
#include "settings_window/settings_window.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "accounts/account_form.hpp"
#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "peer.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings_window/about_pane.hpp"
#include "settings_window/accounts_pane.hpp"
#include "settings_window/general_pane.hpp"
#include "settings_window/transfers_pane.hpp"
#include "shared/application_look.hpp"
#include "shared/secondary_label.hpp"
#include "shell/main_window.hpp"
#include "shell/vandrel_app.hpp"
#include "updates/updater.hpp"

namespace vandrel {
namespace {

using namespace vandrel::testing;

// Upper bound for every wait in these tests, in milliseconds.
constexpr int kWaitMs = 30'000;

// Finds a descendant by object name. A missing one records a non-fatal failure naming it and
// returns null, so callers assert before using it.
template <typename T>
T* child(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Picks the item whose data is `value`, as a user would.
void choose(QComboBox* combo, const QVariant& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << value.toString().toStdString();
    combo->setCurrentIndex(index);
}

// Lightness runs from 0 to 255, so below 128 means the window colour is in the darker half.
bool isDark() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    // Each test starts from cleared preferences with only the defaults registered. An updater
    // built with an empty URL stands for a build without an update feed.
    void SetUp() override {
        Preferences::store()->clear();
        Preferences::registerDefaults();
        store = std::make_unique<AccountStore>();
        updater = std::make_unique<Updater>(QUrl(), nullptr);
    }
    void TearDown() override {
        // The window is destroyed before the store and updater it holds references to; the account
        // list is copied because removing accounts changes it.
        window.reset();
        for (const Account& account : QList<Account>(store->accounts()))
            store->remove(account.id);
        Preferences::store()->clear();
        // Switches back to the system look, since some tests turn on dark.
        applyAppearance(AppAppearance::system);
    }

    // Replacing the unique_ptr destroys any window an earlier call opened.
    SettingsWindow& open(AppLanguage startedWith = AppLanguage::system) {
        window = std::make_unique<SettingsWindow>(*store, *updater, startedWith);
        window->show();
        return *window;
    }

    std::unique_ptr<AccountStore> store;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(SettingsWindowTest, EveryControlWritesItsKeyAtOnce) {
    SettingsWindow& settings = open();
    // Toggles start at their registered defaults and store the opposite when clicked.
    const struct {
        const char* control;
        const char* key;
        bool initially;
    } toggles[] = {
        {"useSystemProxyToggle", PreferenceKey::useSystemProxy, false},
        {"confirmDeleteToggle", PreferenceKey::confirmDelete, true},
        {"copyLinkToggle", PreferenceKey::copyLinkAfterUpload, true},
        {"notifyToggle", PreferenceKey::notifyWhenDone, true},
        {"removeFinishedToggle", PreferenceKey::removeFinishedTransfers, false},
        {"revealDownloadsToggle", PreferenceKey::revealDownloads, false},
    };
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.control);
        auto* toggle = child<QCheckBox>(&settings, t.control);
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->isChecked(), t.initially);
        // The defaults are only registered, not stored: the key is absent until a click writes it.
        EXPECT_FALSE(Preferences::store()->contains(t.key));
        toggle->click();
        EXPECT_EQ(Preferences::boolValue(t.key), !t.initially);
        toggle->click();
        EXPECT_EQ(Preferences::boolValue(t.key), t.initially);
    }

    const struct {
        const char* control;
        const char* key;
        QVariant shown;
        QVariant chosen;
    } pickers[] = {
        {"linkExpiryPicker", PreferenceKey::linkExpirySeconds, 604800.0, 3600.0},
        {"linkFormatPicker", PreferenceKey::linkFormat, "url", "markdown"},
        {"saveToPicker", PreferenceKey::askDownloadLocation, true, false},
        {"partSizePicker", PreferenceKey::partSizeMiB, 8, 32},
    };
    // Values are compared as text because the stored type may differ from the item's data type,
    // for instance the double 3600.0 read back as 3600.
    for (const auto& p : pickers) {
        SCOPED_TRACE(p.control);
        auto* picker = child<QComboBox>(&settings, p.control);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->currentData(), p.shown);
        choose(picker, p.chosen);
        EXPECT_EQ(Preferences::value(p.key).toString(), p.chosen.toString());
    }
    EXPECT_EQ(Preferences::doubleValue(PreferenceKey::linkExpirySeconds), 3600.0);
    EXPECT_FALSE(Preferences::boolValue(PreferenceKey::askDownloadLocation));
    // 32 MiB is 32 × 1,048,576 = 33,554,432 bytes in the transfer options.
    EXPECT_EQ(Preferences::transferOptions().partSize, 32 * 1'048'576);

    // A write made elsewhere shows in the open window.
    Preferences::setValue(PreferenceKey::partSizeMiB, 64);
    EXPECT_EQ(child<QComboBox>(&settings, "partSizePicker")->currentData(), 64);
    // An unknown stored format shows as the first, "url".
    Preferences::setValue(PreferenceKey::linkFormat, "nonsense");
    EXPECT_EQ(child<QComboBox>(&settings, "linkFormatPicker")->currentData(), "url");
}

TEST_F(SettingsWindowTest, APartSizeOutsideTheListShowsAsTheOneInUse) {
    // Stored before the window opens, so the picker must build its list with 12 already in place.
    Preferences::setValue(PreferenceKey::partSizeMiB, 12);
    SettingsWindow& settings = open();
    auto* picker = child<QComboBox>(&settings, "partSizePicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentData(), 12);
    EXPECT_EQ(picker->currentText(), "12 MB");
    EXPECT_EQ(picker->itemData(1), 12);  // in order: 8, 12, 16, …
    // Below the smallest allowed it reads as the smallest, which uploads then use.
    Preferences::setValue(PreferenceKey::partSizeMiB, 3);
    EXPECT_EQ(picker->currentData(), 8);
    // Set elsewhere while the window is open.
    Preferences::setValue(PreferenceKey::partSizeMiB, 100);
    EXPECT_EQ(picker->currentText(), "100 MB");
    // The transfer options use the stored 100 as it is: 100 × 1,048,576 bytes.
    EXPECT_EQ(Preferences::transferOptions().partSize, 100 * 1'048'576);
    // Showing it wrote nothing back; picking another item does.
    EXPECT_EQ(Preferences::integerValue(PreferenceKey::partSizeMiB), 100);
    choose(picker, 16);
    EXPECT_EQ(Preferences::integerValue(PreferenceKey::partSizeMiB), 16);
}

TEST_F(SettingsWindowTest, OneSizeForEveryTabOverItsOpenerClosedByEscAndCtrlW) {
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    QWidget opener;
    // The opener fills the available screen less 20 pixels on each side, so a window centred over
    // it must also fit on that screen.
    opener.setGeometry(screen.adjusted(20, 20, -20, -20));
    opener.show();
    // opener returns a callable that shows the one settings window over the widget passed to it,
    // or over none with nullptr.
    auto show = SettingsWindow::opener(*store, *updater, AppLanguage::system);
    // The settings window is a top-level window, so it is looked up there rather than as a child
    // of the opener.
    auto current = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* settings = qobject_cast<SettingsWindow*>(top);
                settings && settings->isVisible())
                return settings;
        }
        return static_cast<SettingsWindow*>(nullptr);
    };
    show(&opener);
    QPointer<SettingsWindow> settings = current();
    ASSERT_TRUE(settings);
    // Centred over the opener, on its screen.
    EXPECT_LE(
        std::abs(settings->frameGeometry().center().x() - opener.frameGeometry().center().x()), 1);
    EXPECT_TRUE(settings->frameGeometry().contains(opener.frameGeometry().center()));
    EXPECT_TRUE(screen.contains(settings->frameGeometry().topLeft()));

    // The same size on every tab.
    const QSize size = settings->size();
    for (SettingsWindow::Pane pane : SettingsWindow::allPanes) {
        settings->setPane(pane);
        QApplication::processEvents();
        EXPECT_EQ(settings->size(), size) << SettingsWindow::rawValue(pane).toStdString();
        // Every tab's content fits.
        const QWidget* page = settings->tabs()->currentWidget();
        // Each page must be at least as tall as its minimum size hint, so the shared size never
        // clips a tab.
        EXPECT_GE(page->height(), page->minimumSizeHint().height());
    }

    QTest::keyClick(settings->tabs()->currentWidget(), Qt::Key_Escape);
    // The window is deleted on close, so the QPointer going null shows that Esc closed it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); }, kWaitMs));
    show(&opener);
    settings = current();
    ASSERT_TRUE(settings);
    // Ctrl+W is sent to the tab bar, so the shortcut works from there as well as from a page.
    QTest::keyClick(settings->tabs()->tabBar(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); }, kWaitMs));
}

TEST_F(SettingsWindowTest, SteppersStopAtTheirLimits) {
    SettingsWindow& settings = open();
    const struct {
        const char* control;
        const char* key;
        int initially, maximum;
    } steppers[] = {
        {"maxTransfersStepper", PreferenceKey::maxTransfers, 3, 6},
        {"partConcurrencyStepper", PreferenceKey::partConcurrency, 4, 8},
    };
    for (const auto& s : steppers) {
        SCOPED_TRACE(s.control);
        auto* stepper = child<QSpinBox>(&settings, s.control);
        ASSERT_TRUE(stepper);
        EXPECT_EQ(stepper->value(), s.initially);
        // Twelve presses go past the range from either default (3 of 6, 4 of 8), so the value must
        // stop at the maximum; the twelve presses down likewise end at the minimum, 1.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(stepper, Qt::Key_Up);
        EXPECT_EQ(stepper->value(), s.maximum);
        EXPECT_EQ(Preferences::integerValue(s.key), s.maximum);
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(stepper, Qt::Key_Down);
        EXPECT_EQ(Preferences::integerValue(s.key), 1);
        // A value stored out of range shows as the limit, and is not written back.
        Preferences::setValue(s.key, 40);
        EXPECT_EQ(stepper->value(), s.maximum);
        EXPECT_EQ(Preferences::integerValue(s.key), 40);
    }
}

TEST_F(SettingsWindowTest, TheLinkFormatIsDisabledWhileTheLinkIsNotCopied) {
    // Stored off before opening, so the picker must start disabled.
    Preferences::setValue(PreferenceKey::copyLinkAfterUpload, false);
    SettingsWindow& settings = open();
    auto* copy = child<QCheckBox>(&settings, "copyLinkToggle");
    auto* format = child<QComboBox>(&settings, "linkFormatPicker");
    ASSERT_TRUE(copy && format);
    EXPECT_FALSE(format->isEnabled());
    copy->click();
    EXPECT_TRUE(format->isEnabled());
    copy->click();
    EXPECT_FALSE(format->isEnabled());
    EXPECT_FALSE(Preferences::boolValue(PreferenceKey::copyLinkAfterUpload));
}

TEST_F(SettingsWindowTest, TheLanguageIsStoredForTheNextStart) {
    // The process locale before any change; the later check shows that picking a language does not
    // switch the running one.
    const QLocale running;
    SettingsWindow& settings = open(AppLanguage::system);
    auto* pane = settings.findChild<GeneralPane*>();
    auto* picker = child<QComboBox>(&settings, "languagePicker");
    ASSERT_TRUE(pane && picker);
    EXPECT_EQ(picker->currentText(), "System");
    EXPECT_FALSE(pane->restartNoteShown());

    choose(picker, "en");
    EXPECT_EQ(picker->currentText(), "English");
    EXPECT_EQ(Preferences::store()->value(PreferenceKey::appleLanguages).toStringList(),
              QStringList{"en"});
    // The stored language now equals the picker's: the note compares with the running one.
    EXPECT_TRUE(pane->restartNoteShown());
    EXPECT_EQ(QLocale(), running);

    choose(picker, "zh-Hans");
    EXPECT_EQ(picker->currentText(), QString::fromUtf8("简体中文"));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::chinese);
    EXPECT_TRUE(pane->restartNoteShown());

    choose(picker, "system");
    // Picking System removes the key rather than storing a value.
    EXPECT_FALSE(Preferences::store()->contains(PreferenceKey::appleLanguages));
    EXPECT_FALSE(pane->restartNoteShown());
}

TEST_F(SettingsWindowTest, TheRestartNoteComparesWithTheLanguageInUse) {
    Preferences::setValue(PreferenceKey::appleLanguages, QStringList{"en"});
    // Started in English with English stored: the note appears only when the picker moves away
    // from the language in use.
    SettingsWindow& settings = open(AppLanguage::english);
    auto* pane = settings.findChild<GeneralPane*>();
    auto* picker = child<QComboBox>(&settings, "languagePicker");
    ASSERT_TRUE(pane && picker);
    EXPECT_EQ(picker->currentData(), "en");
    EXPECT_FALSE(pane->restartNoteShown());
    choose(picker, "system");
    EXPECT_TRUE(pane->restartNoteShown());
    choose(picker, "en");
    EXPECT_FALSE(pane->restartNoteShown());
}

TEST_F(SettingsWindowTest, TheAppearanceSwitchesAtOnce) {
    // The palette changes as soon as an item is picked, without reopening anything.
    SettingsWindow& settings = open();
    auto* picker = child<QComboBox>(&settings, "appearancePicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentData(), "system");
    choose(picker, "dark");
    EXPECT_EQ(Preferences::stringValue(PreferenceKey::appearance), "dark");
    EXPECT_TRUE(isDark());
    choose(picker, "light");
    EXPECT_EQ(Preferences::stringValue(PreferenceKey::appearance), "light");
    EXPECT_FALSE(isDark());
}

TEST_F(SettingsWindowTest, DarkCheckBoxesShowTheirEdgeUnchecked) {
    applyAppearance(AppAppearance::dark);
    QCheckBox box(QStringLiteral("Unchecked"));
    box.resize(box.sizeHint());
    const QImage image = box.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    ASSERT_TRUE(indicator.isValid());
    // The test fails unless the brightest pixel on the indicator's left column is at least 40
    // lighter than the window: on a window of lightness 30 the edge must reach 70.
    const int window = QApplication::palette().color(QPalette::Window).lightness();
    // The brightest pixel along the indicator's left edge stands clear of the window colour.
    int edge = 0;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y)
        edge = std::max(edge, image.pixelColor(indicator.left(), y).lightness());
    EXPECT_GE(edge - window, 40) << "edge " << edge << " on " << window;
}

TEST_F(SettingsWindowTest, OneWindowThatReopensOnTheLastTab) {
    auto show = SettingsWindow::opener(*store, *updater, AppLanguage::system);
    auto current = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* settings = qobject_cast<SettingsWindow*>(top);
                settings && settings->isVisible())
                return settings;
        }
        return static_cast<SettingsWindow*>(nullptr);
    };
    // Shown with no opener at all; a second call must bring back the same window, not a new one.
    show(nullptr);
    QPointer<SettingsWindow> first = current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pane(), SettingsWindow::Pane::general);
    show(nullptr);
    EXPECT_EQ(current(), first.data());

    // Index 2 is the Accounts tab; changing tabs stores the pane at once, before the window
    // closes.
    first->tabs()->setCurrentIndex(2);
    EXPECT_EQ(Preferences::stringValue(PreferenceKey::settingsPane), "accounts");
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, kWaitMs));

    show(nullptr);
    QPointer<SettingsWindow> second = current();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pane(), SettingsWindow::Pane::accounts);
    EXPECT_EQ(second->tabs()->currentWidget()->objectName(), "accountsPane");
    // The opener's owner takes the open window with it.
    show = nullptr;
    EXPECT_TRUE(second.isNull());

    // An unknown stored pane falls back to General.
    Preferences::setValue(PreferenceKey::settingsPane, "nonsense");
    EXPECT_EQ(SettingsWindow::storedPane(), SettingsWindow::Pane::general);
}

TEST_F(SettingsWindowTest, TheWindowsSettingsActionOpensIt) {
    VandrelApp app;
    MainWindow* main = app.newWindow();
    QAction* action = main->findChild<QAction*>("settingsAction");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    // Ctrl+Comma opens the settings window.
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->trigger();
    auto open = [] {
        QList<SettingsWindow*> found;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* settings = qobject_cast<SettingsWindow*>(top);
                settings && settings->isVisible())
                found.append(settings);
        }
        return found;
    };
    ASSERT_EQ(open().size(), 1);
    // Triggering again reuses the open window instead of opening a second.
    action->trigger();
    EXPECT_EQ(open().size(), 1);
}

TEST_F(SettingsWindowTest, AccountsAreRemovedAfterAsking) {
    SettingsWindow& settings = open();
    settings.setPane(SettingsWindow::Pane::accounts);
    auto* pane = settings.findChild<AccountsPane*>();
    auto* list = child<QListView>(&settings, "accountList");
    auto* empty = child<SecondaryLabel>(&settings, "noAccountsLabel");
    auto* remove = child<QToolButton>(&settings, "removeAccountButton");
    auto* edit = child<QToolButton>(&settings, "editAccountButton");
    ASSERT_TRUE(pane && list && empty && remove && edit);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "No accounts");
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(edit->isEnabled());

    Account alpha = Account::make();
    alpha.name = "Alpha";
    alpha.accountID = "0123456789abcdef0123456789abcdef";
    alpha.accessKeyID = "alpha-key";
    // Beta copies Alpha, then gets its own id, name and key, so the two rows differ only where
    // set.
    Account beta = alpha;
    beta.id = QUuid::createUuid();
    beta.name = "Beta";
    beta.accessKeyID = "beta-key";
    store->save(alpha, "alpha-secret");
    store->save(beta, "beta-secret");
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "Beta");
    EXPECT_FALSE(empty->isVisible());

    pane->setSelection(beta.id);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    // A change of the store keeps the selection.
    store->pin("photos", alpha.id);
    EXPECT_EQ(pane->selection(), beta.id);

    auto box = [&] { return settings.findChild<QMessageBox*>("removeAccountConfirmation"); };
    remove->click();
    QMessageBox* asked = box();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text(), QString::fromUtf8("Remove “Beta”?"));
    EXPECT_EQ(asked->informativeText(),
              "Its secret access key is deleted from the keyring. Files in R2 aren't touched.");
    // Cancelling closes the box and leaves both accounts and the selection untouched.
    child<QAbstractButton>(asked, "removeAccountConfirmationCancel")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box(); }, kWaitMs));
    EXPECT_EQ(store->accounts().size(), 2);
    EXPECT_EQ(pane->selection(), beta.id);

    remove->click();
    asked = box();
    ASSERT_TRUE(asked);
    auto* confirm = child<QAbstractButton>(asked, "removeAccountConfirmationConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Remove Account");
    confirm->click();
    // Confirming removes the account from the store and its secret from the keychain, and clears
    // the selection, which disables Remove and Edit again.
    ASSERT_EQ(store->accounts().size(), 1);
    EXPECT_EQ(store->accounts().front().name, "Alpha");
    EXPECT_FALSE(Keychain::secret(beta.id));
    EXPECT_FALSE(pane->selection());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(edit->isEnabled());

    // "Edit…" opens the account form on the selected account.
    pane->setSelection(alpha.id);
    edit->click();
    auto* form = settings.findChild<AccountForm*>();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->isNew());
    EXPECT_EQ(form->account().id, alpha.id);
    form->reject();
}

TEST_F(SettingsWindowTest, AboutWithoutAVersionString) {
    // A null version string leaves two spaces before the build number.
    AboutPane pane(*updater, {QString(), "7", QUrl("https://vandrel.app/")}, nullptr);
    EXPECT_EQ(child<QLabel>(&pane, "versionLabel")->text(), "Version  (7)");
    EXPECT_EQ(child<QLabel>(&pane, "lastCheckedLabel")->text(), "Never");
    EXPECT_EQ(AboutPane::versionText({"0.1.0", "42", {}}), "Version 0.1.0 (42)");
}

TEST_F(SettingsWindowTest, AutomaticChecksAreTheUpdatersFlag) {
    // A URL that cannot resolve still counts as a feed, which is what enables the toggle; no check
    // is ever run here.
    updater = std::make_unique<Updater>(QUrl("https://updates.invalid/feed.json"), nullptr);
    SettingsWindow& settings = open();
    auto* automatic = child<QCheckBox>(&settings, "automaticChecksToggle");
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_FALSE(settings.findChild<QLabel*>("noUpdateFeedNote"));
    EXPECT_FALSE(automatic->isChecked());
    automatic->click();
    EXPECT_TRUE(Updater::automaticallyChecksForUpdates());
    // Closing and reopening shows that the choice is stored, not held by the window.
    window.reset();
    SettingsWindow& reopened = open();
    EXPECT_TRUE(child<QCheckBox>(&reopened, "automaticChecksToggle")->isChecked());
    child<QCheckBox>(&reopened, "automaticChecksToggle")->click();
    EXPECT_FALSE(Updater::automaticallyChecksForUpdates());
}

TEST_F(SettingsWindowTest, CheckNowAgainstALocalFeed) {
    auto client = peerClient();
    const std::string bucket = makeBucket(client, "settings-feed");
    // The feed is an object in a bucket on the local peer, fetched through a presigned GET URL
    // valid for 3600 seconds.
    client.putObject(bucket, "feed.json",
                     R"({"version":"99.0","url":"https://example.org/vandrel/99.0"})",
                     "application/json");
    const QUrl feed(QString::fromStdString(client.presignedURL(bucket, "feed.json", "GET", 3600)));
    updater = std::make_unique<Updater>(feed, nullptr);
    SettingsWindow& settings = open();
    settings.setPane(SettingsWindow::Pane::about);
    auto* checkNow = child<QPushButton>(&settings, "checkNowButton");
    auto* lastChecked = child<QLabel>(&settings, "lastCheckedLabel");
    ASSERT_TRUE(checkNow && lastChecked);
    EXPECT_EQ(lastChecked->text(), "Never");
    EXPECT_TRUE(checkNow->isEnabled());

    QSignalSpy finished(updater.get(), &Updater::checkFinished);
    checkNow->click();
    // While the check runs no other can start.
    EXPECT_FALSE(checkNow->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kWaitMs));
    EXPECT_TRUE(checkNow->isEnabled());
    // The pane stayed open and shows the check that just ended.
    EXPECT_NE(lastChecked->text(), "Never");
    EXPECT_EQ(lastChecked->text(), AboutPane::lastCheckedText());
    QMessageBox* result = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (result = settings.findChild<QMessageBox*>("updateResultDialog")); },
        kWaitMs));
    EXPECT_EQ(result->text(), "Version 99.0 is available.");
    // The result box is deleted here, so it does not outlive the test.
    delete result;
}

TEST_F(SettingsWindowTest, WithoutAFeedAutomaticChecksAreOffAndSaySo) {
    Preferences::setValue(PreferenceKey::automaticUpdateChecks, true);
    SettingsWindow& settings = open();
    settings.setPane(SettingsWindow::Pane::about);
    auto* automatic = child<QCheckBox>(&settings, "automaticChecksToggle");
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());
    auto* note = child<QLabel>(&settings, "noUpdateFeedNote");
    ASSERT_TRUE(note);
    // isVisibleTo tells whether the note would show once the window is, without relying on the
    // offscreen window's own visibility.
    EXPECT_TRUE(note->isVisibleTo(&settings));
    EXPECT_TRUE(note->text().contains("no update feed"));
    // The stored choice is kept for a build that has a feed.
    EXPECT_TRUE(Updater::automaticallyChecksForUpdates());
}

TEST_F(SettingsWindowTest, CheckNowWithoutAFeedSaysSo) {
    SettingsWindow& settings = open();
    settings.setPane(SettingsWindow::Pane::about);
    child<QPushButton>(&settings, "checkNowButton")->click();
    QMessageBox* result = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (result = settings.findChild<QMessageBox*>("updateResultDialog")); },
        kWaitMs));
    // Without a feed nothing is fetched, so the last check still reads Never.
    EXPECT_EQ(result->text(), "This build of Vandrel doesn't check for updates.");
    EXPECT_EQ(child<QLabel>(&settings, "lastCheckedLabel")->text(), "Never");
    delete result;
}

}  // namespace
}  // namespace vandrel
