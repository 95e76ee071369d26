// The browser from the keyboard: the filter's keys, Backspace and Alt+arrows, Go to Folder
// (Ctrl+L) and what it accepts, "Loading…" while another folder loads, and a rename whose
// delete failed.
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include "browser/breadcrumb_bar.hpp"
#include "browser/browser_model.hpp"
#include "browser/browser_sort_filter.hpp"
#include "browser/browser_status_bar.hpp"
#include "browser/browser_table.hpp"
#include "browser/go_to_target.hpp"
#include "browser/path_bar.hpp"
#include "browser_view_fixture.hpp"

namespace vandrel::testing {
namespace {

TEST(GoToTargetTest, ReadsFoldersKeysAndAddresses) {
    const struct {
        const char* text;
        GoToTarget expected;
    } cases[] = {
        {"", {std::nullopt, "", std::nullopt}},
        {"  photos/2024/  ", {std::nullopt, "photos/2024/", std::nullopt}},
        {"/photos/2024/", {std::nullopt, "photos/2024/", std::nullopt}},
        // Led by the bucket's name, as the field starts out.
        {"media/photos/", {std::nullopt, "photos/", std::nullopt}},
        {"media", {std::nullopt, "", std::nullopt}},
        {"media/", {std::nullopt, "", std::nullopt}},
        // Only the whole first piece is the bucket.
        {"mediafiles/a/", {std::nullopt, "mediafiles/a/", std::nullopt}},
        // No trailing "/": maybe an object.
        {"photos/a.jpg", {std::nullopt, "photos/a.jpg/", "photos/a.jpg"}},
        {"r2://media/photos/a.jpg", {std::nullopt, "photos/a.jpg/", "photos/a.jpg"}},
        {"S3://media/photos/", {std::nullopt, "photos/", std::nullopt}},
        {"r2://media", {std::nullopt, "", std::nullopt}},
        {"r2://other/x/", {"other", "x/", std::nullopt}},
        // An address keeps its key as written: "media/" there is a folder of that name.
        {"r2://media/media/x/", {std::nullopt, "media/x/", std::nullopt}},
        {"a//b/", {std::nullopt, "a//b/", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GoToTarget::parse(QString::fromUtf8(c.text), "media"), c.expected) << c.text;
    EXPECT_EQ(GoToTarget::folderOf("a/b/c.txt"), "a/b/");
    EXPECT_EQ(GoToTarget::folderOf("c.txt"), "");
}

// Sends `key` to the widget with the focus, as typing does.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

TEST_F(BrowserViewTest, TheFilterTakesItsKeysAndBelongsToItsFolder) {
    put({"k/apple", "k/avocado", "k/banana", "k/sub/x"});
    openView("k/");
    view->table()->setFocus();

    // Ctrl+F focuses the field; Down moves into the rows, to the first one.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->filterField());
    QTest::keyClicks(view->filterField(), "a");
    EXPECT_EQ(view->rows()->rowCount(), 3) << "apple, avocado, banana";
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view->table());
    EXPECT_EQ(view->selectedKeys().size(), 1);

    // Esc clears it and gives the table the keys back.
    view->filterField()->setFocus();
    QTest::keyClicks(view->filterField(), "vo");
    EXPECT_EQ(view->rows()->rowCount(), 1);
    press(Qt::Key_Escape);
    EXPECT_EQ(view->filterField()->text(), "");
    EXPECT_EQ(view->rows()->rowCount(), 4);
    EXPECT_EQ(QApplication::focusWidget(), view->table());

    // Another folder (a crumb, Back, Up) starts unfiltered.
    view->filterField()->setText("sub");
    ASSERT_TRUE(listedAfter([&] { view->model().open("k/sub/"); }));
    EXPECT_EQ(view->filterField()->text(), "");
    view->filterField()->setText("x");
    ASSERT_TRUE(listedAfter([&] { view->actions().back->trigger(); }));
    EXPECT_EQ(view->filterField()->text(), "");
}

TEST_F(BrowserViewTest, BackspaceGoesBackAndAltArrowsWithNowhereToGoDoNothing) {
    put({"n/a.txt", "n/sub/b.txt"});
    openView();
    view->table()->setFocus();
    const QModelIndex before = view->table()->currentIndex();

    // At the root with no history: nothing moves, nothing is selected.
    press(Qt::Key_Left, Qt::AltModifier);
    press(Qt::Key_Up, Qt::AltModifier);
    press(Qt::Key_Backspace);
    QTest::qWait(100);
    EXPECT_EQ(view->model().prefix(), "");
    EXPECT_TRUE(view->selectedKeys().isEmpty());
    EXPECT_EQ(view->table()->currentIndex(), before);

    ASSERT_TRUE(listedAfter([&] { view->model().open("n/sub/"); }));
    view->table()->setFocus();
    ASSERT_TRUE(listedAfter([&] { press(Qt::Key_Up, Qt::AltModifier); }));
    EXPECT_EQ(view->model().prefix(), "n/");
    // Backspace is Back wherever the focus is but in a text field.
    view->breadcrumbBar()->crumbs().first()->setFocus();
    ASSERT_TRUE(listedAfter([&] { press(Qt::Key_Backspace); }));
    EXPECT_EQ(view->model().prefix(), "n/sub/");
    view->filterField()->setFocus();
    QTest::keyClicks(view->filterField(), "bx");
    press(Qt::Key_Backspace);
    EXPECT_EQ(view->filterField()->text(), "b");
    EXPECT_EQ(view->model().prefix(), "n/sub/");
}

TEST_F(BrowserViewTest, GoToFolderOpensFoldersAndRevealsObjects) {
    put({"g/a/one.txt", "g/a/two.txt", "g/b/three.txt"});
    openView();
    PathBar* path = view->pathBar();
    const QString name = QString::fromStdString(bucket);

    // Ctrl+L: the field, holding where the view is, all of it selected.
    view->table()->setFocus();
    press(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(path->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), path->field());
    EXPECT_EQ(path->field()->text(), name + "/");
    EXPECT_EQ(path->field()->selectedText(), name + "/");

    // Esc: the crumbs again, nothing opened.
    QTest::keyClicks(path->field(), "g/a/");
    press(Qt::Key_Escape);
    EXPECT_FALSE(path->isEditing());
    EXPECT_EQ(QApplication::focusWidget(), view->table());
    EXPECT_EQ(view->model().prefix(), "");

    const struct {
        QString typed;
        QString prefix;
        QSet<QString> selected;
    } cases[] = {
        {"g/a/", "g/a/", {}},
        {name + "/g/b/", "g/b/", {}},
        {"r2://" + name + "/g/a/two.txt", "g/a/", {"g/a/two.txt"}},
        {"s3://" + name + "/g/b/three.txt", "g/b/", {"g/b/three.txt"}},
        {"g/a", "g/a/", {}},  // a folder named without its "/"
        {"g/a/one.txt", "g/a/", {"g/a/one.txt"}},
    };
    for (const auto& c : cases) {
        view->actions().goToFolder->trigger();
        path->field()->setText(c.typed);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (path->isEditing()) press(Qt::Key_Return);
                return view->model().prefix() == c.prefix && !view->model().isLoading() &&
                       view->selectedKeys() == c.selected;
            },
            kWaitMs))
            << c.typed.toStdString() << " → " << view->model().prefix().toStdString();
        EXPECT_FALSE(path->isEditing());
    }

    // A folder that does not exist shows as empty.
    view->actions().goToFolder->trigger();
    path->field()->setText("g/nothing/");
    ASSERT_TRUE(listedAfter([&] { press(Qt::Key_Return); }));
    EXPECT_EQ(view->model().prefix(), "g/nothing/");
    EXPECT_EQ(view->findChild<QStackedWidget*>()->currentWidget()->objectName(),
              "emptyFolderState");
}

TEST_F(BrowserViewTest, TheStatusSaysLoadingUntilTheNewFolderIsListed) {
    put({"l/a.txt", "l/b.txt", "m/c.txt"});
    openView("l/");
    EXPECT_EQ(view->statusBar()->text(), "0 folders, 2 objects");
    session->holdNext("GET", {"prefix=m"});
    view->model().open("m/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    EXPECT_EQ(view->statusBar()->text(), "Loading…");
    ASSERT_TRUE(listedAfter([&] { session->release(); }));
    EXPECT_EQ(view->statusBar()->text(), "0 folders, 1 objects");
    // A reload of the folder shown keeps its counts.
    session->holdNext("GET", {"prefix=m"});
    view->actions().reload->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isHolding(); }, kWaitMs));
    EXPECT_EQ(view->statusBar()->text(), "0 folders, 1 objects");
    session->release();
}

TEST_F(BrowserViewTest, ARenameWhoseDeleteFailedSaysSoAndShowsTheCopy) {
    put({"r/a.txt"});
    openView("r/");
    arm(R"({"method":"DELETE","path":"/)" + bucket +
        R"(/r/a.txt","action":"status","status":403,"code":"AccessDenied","message":"No deleting."})");
    view->renameChecked(view->model().entries().first(), "b.txt");
    auto* alert = waitFor<QMessageBox>("errorAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().startsWith(
        "“b.txt” was copied, but “a.txt” could not be removed: "))
        << alert->informativeText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shownKeys() == QStringList{"r/a.txt", "r/b.txt"};
        },
        kWaitMs));
}

}  // namespace
}  // namespace vandrel::testing
