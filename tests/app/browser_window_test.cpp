// The browser in a main window against the peer, end to end: open a bucket and a folder, drop
// two files and see them listed after their upload, rename one, delete the other, and paste
// a file with the keyboard.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "browser/browser_model.hpp"
#include "browser/browser_sort_filter.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_table_model.hpp"
#include "browser/browser_view.hpp"
#include "browser/drop_area.hpp"
#include "browser/name_dialog.hpp"
#include "peer.hpp"
#include "shell/content_view.hpp"
#include "shell/detail_pane.hpp"
#include "shell/main_window.hpp"
#include "shell/sidebar.hpp"
#include "window_fixture.hpp"

namespace vandrel::testing {
namespace {

using BrowserWindowTest = WindowFixture;

QStringList shown(const BrowserView& view) {
    QStringList names;
    for (int row = 0; row < view.rows()->rowCount(); ++row)
        names.append(view.rows()->index(row, 0).data().toString());
    return names;
}

TEST_F(BrowserWindowTest, DropRenameDeleteAndPasteInAFolder) {
    const Account account = storeAccount("Work");
    const std::string bucket = makeBucket(peerClient(), "window");
    putObjects(peerClient(), bucket, {"docs/readme.txt", "top.txt"});
    open();
    content().setSelection(BucketRef{account.id, QString::fromStdString(bucket)});
    auto* view = qobject_cast<BrowserView*>(content().detail()->browser());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown(*view) == QStringList{"docs", "top.txt"}; }));
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(bucket));

    // Open the folder as a double click does.
    view->selectKeys({"docs/"});
    view->actions().open->trigger();
    ASSERT_TRUE(waitUntil([&] { return shown(*view) == QStringList{"readme.txt"}; }));
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(bucket) + " — docs/");

    // Drop two files from a file manager.
    QTemporaryDir local;
    QList<QUrl> urls;
    for (const char* name : {"one.txt", "two.txt"}) {
        QFile file(local.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    QMimeData dragged;
    dragged.setUrls(urls);
    DropArea* area = view->dropArea();
    QDragEnterEvent enter(area->rect().center(), Qt::CopyAction, &dragged, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(area->rect().center(), Qt::CopyAction, &dragged, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitUntil([&] {
        return shown(*view) == QStringList{"one.txt", "readme.txt", "two.txt"};
    }));

    // Rename one through its dialog.
    view->selectKeys({"docs/one.txt"});
    view->table()->setFocus();
    view->actions().rename->trigger();
    auto* dialog = waitFor<NameDialog>("renameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), "one.txt");
    dialog->field()->setText("first.txt");
    waitFor<QAbstractButton>("renameDialogConfirm")->click();
    ASSERT_TRUE(waitUntil([&] {
        return shown(*view) == QStringList{"first.txt", "readme.txt", "two.txt"};
    }));

    // Delete the other with the Delete key, confirmed.
    view->selectKeys({"docs/two.txt"});
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->table()->setFocus();
    QTest::keyClick(view->table(), Qt::Key_Delete);
    answer("deleteConfirmation", "deleteConfirmationConfirm");
    ASSERT_TRUE(waitUntil([&] { return shown(*view) == QStringList{"first.txt", "readme.txt"}; }));
    EXPECT_EQ(peerClient().allKeys(bucket, "docs/"),
              (std::vector<std::string>{"docs/first.txt", "docs/readme.txt"}));

    // Ctrl+V in the table uploads the copied file, although the window's Edit menu has the
    // same key.
    auto* copied = new QMimeData;
    copied->setUrls({urls[1]});
    QApplication::clipboard()->setMimeData(copied);
    view->table()->setFocus();
    QTest::keyClick(view->table(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        return shown(*view) == QStringList{"first.txt", "readme.txt", "two.txt"};
    }));

    // Edit ▸ Paste with the focus in the sidebar pastes into the folder shown, too.
    QFile third(local.filePath("three.txt"));
    ASSERT_TRUE(third.open(QIODevice::WriteOnly));
    third.write("three");
    third.close();
    auto* another = new QMimeData;
    another->setUrls({QUrl::fromLocalFile(third.fileName())});
    QApplication::clipboard()->setMimeData(another);
    auto* buckets = sidebar().findChild<QAbstractItemView*>("sidebarTree");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    buckets->setFocus();
    ASSERT_TRUE(waitUntil([&] { return buckets->hasFocus(); }));
    window->findChild<QAction*>("pasteAction", Qt::FindDirectChildrenOnly)->trigger();
    ASSERT_TRUE(waitUntil([&] {
        return shown(*view) == QStringList{"first.txt", "readme.txt", "three.txt", "two.txt"};
    }));
}

}  // namespace
}  // namespace vandrel::testing
