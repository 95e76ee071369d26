// Find in the browser against the peer: matches from several depths stream into the table,
// Esc (or an empty field) gives the folder back, the row commands act on the matches' own
// keys, Stop keeps what was found, a folder that cannot be listed is reported while the rest
// is found, and a stress run that starts, stops, restarts and destroys searches under a
// watchdog.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "browser/browser_actions.hpp"
#include "browser/browser_status_bar.hpp"
#include "browser/browser_table.hpp"
#include "browser/browser_table_model.hpp"
#include "browser/download_names.hpp"
#include "browser/folder_search.hpp"
#include "browser_view_fixture.hpp"
#include "settings/preference_keys.hpp"
#include "watchdog.hpp"

namespace vandrel::testing {
namespace {

using State = FolderSearch::State;

// Keys at several depths; those named like "match" (a folder among them) are expected.
const std::vector<std::string> kTree = [] {
    std::vector<std::string> keys{"top-match.txt",        "other.txt",
                                  "a/match-1.txt",        "a/b/c/match-deep.txt",
                                  "a/b/c/other.txt",      "a/b/Matching/inside.txt",
                                  "a/b/Matching/more.txt"};
    for (int f = 0; f < 12; ++f) {
        char folder[8];
        std::snprintf(folder, sizeof folder, "f%02d/", f);
        keys.push_back(std::string(folder) + "k.bin");
        keys.push_back(std::string(folder) + "match-" + std::to_string(f) + ".bin");
    }
    return keys;
}();

QStringList expectedMatches() {
    QStringList keys{"top-match.txt", "a/match-1.txt", "a/b/c/match-deep.txt", "a/b/Matching/"};
    for (int f = 0; f < 12; ++f)
        keys.append(QString("f%1/match-%2.bin").arg(f, 2, 10, QChar('0')).arg(f));
    keys.sort();
    return keys;
}

QStringList sorted(QStringList keys) {
    keys.sort();
    return keys;
}

class BrowserSearchTest : public BrowserViewTest {
protected:
    void SetUp() override {
        BrowserViewTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        put(kTree);
    }
    void TearDown() override {
        BrowserViewTest::TearDown();
        QLocale::setDefault(localeBefore);
    }

    const QLocale localeBefore;

    FolderSearch& search() const { return view->model().search(); }
    // Types `pattern` into the filter field and presses Return there.
    void searchFor(const QString& pattern) {
        QLineEdit* field = view->filterField();
        field->clear();
        QTest::keyClicks(field, pattern);
        QTest::keyClick(field, Qt::Key_Return);
    }
    bool searchEnded() {
        return QTest::qWaitFor([&] { return !search().isRunning(); }, kWaitMs);
    }
    // Holds the listing of folder f11 until the client gives up on it, so a search keeps
    // running with the other folders' matches shown.
    void holdLastRange() const {
        arm(R"({"method":"GET","path":"/)" + bucket +
            R"(","query":"prefix=f11/","action":"stall"})");
    }
    bool folderColumnShown() const {
        return !view->table()->isColumnHidden(BrowserTableModel::folderColumn);
    }
    // The visible row of `key` in `column`.
    QModelIndex cell(const QString& key, int column) const {
        QAbstractItemModel* rows = view->table()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, column);
            if (index.data(BrowserTableModel::KeyRole).toString() == key) return index;
        }
        return {};
    }
    Entry shownEntry(const QString& key) const {
        for (const Entry& entry : view->shownEntries()) {
            if (entry.key == key) return entry;
        }
        ADD_FAILURE() << "no row " << key.toStdString();
        return {};
    }
    // The keys of the rows selected in the table itself.
    QSet<QString> tableSelection() const {
        QSet<QString> keys;
        for (const QModelIndex& index : view->table()->selectionModel()->selectedRows())
            keys.insert(index.data(BrowserTableModel::KeyRole).toString());
        return keys;
    }
    QStringList bucketKeys() const {
        QStringList keys;
        for (const std::string& key : allKeys())
            keys.append(QString::fromStdString(key));
        return keys;
    }
};

TEST(BrowserSearchText, CountsWithTheLocalesGroupingAndTheTimeTaken) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int running = int(State::running), finished = int(State::finished),
              stopped = int(State::stopped);
    EXPECT_EQ(BrowserStatusBar::searchText(running, 120'000, 37, 1.0, 0),
              "Searching… 120,000 keys looked at · 37 found");
    EXPECT_EQ(BrowserStatusBar::searchText(finished, 120'000, 37, 4.2, 0),
              "37 found in 120,000 keys (4.2 s)");
    EXPECT_EQ(BrowserStatusBar::searchText(stopped, 1'234'567, 12, 0.04, 3),
              "Stopped: 12 found in 1,234,567 keys (0.0 s) · 3 selected");
    EXPECT_EQ(BrowserStatusBar::searchDuration(59.9), "59.9 s");
    EXPECT_EQ(BrowserStatusBar::searchDuration(125), "2m 5s");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(BrowserStatusBar::searchText(finished, 120'000, 37, 4.2, 0),
              "37 found in 120.000 keys (4,2 s)");
    QLocale::setDefault(before);
}

// Matches from different folders may share a name: downloaded together, each gets its own.
TEST(BrowserSearchDownload, FilesOfOneNameFromDifferentFoldersAreNumbered) {
    const QList<DownloadItem> items = DownloadNames::distinct({
        {"a/x.txt", 1, "x.txt"},
        {"b/x.txt", 2, "x.txt"},
        {"c/Matching/x.txt", 3, "Matching/x.txt"},
        {"d/Matching/x.txt", 4, "Matching/x.txt"},
        {"e/x.txt", 5, "x.txt"},
        {"f/y", 6, "y"},
    });
    QStringList paths;
    for (const DownloadItem& item : items)
        paths.append(item.relativePath);
    EXPECT_EQ(paths, QStringList({"x.txt", "x (1).txt", "Matching/x.txt", "Matching/x (1).txt",
                                  "x (2).txt", "y"}));
}

TEST_F(BrowserSearchTest, MatchesFromSeveralDepthsStreamInWithTheirFolders) {
    openView();
    const QStringList folderRows = shownKeys();
    holdLastRange();
    searchFor("match");
    // Everything but f11's match arrives while that folder is still being listed.
    QStringList early = expectedMatches();
    early.removeAll("f11/match-11.bin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sorted(shownKeys()) == early; }, kWaitMs))
        << shownKeys().join(", ").toStdString();
    EXPECT_TRUE(search().isRunning());
    EXPECT_TRUE(folderColumnShown());
    auto* stop = view->statusBar()->findChild<QPushButton*>("stopSearchButton");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isVisible());
    EXPECT_TRUE(view->statusBar()->text().startsWith("Searching… "))
        << view->statusBar()->text().toStdString();
    EXPECT_TRUE(view->statusBar()->text().endsWith(" · 15 found"))
        << view->statusBar()->text().toStdString();

    // The Folder column names each row's own folder; the bucket stands for the root.
    EXPECT_EQ(cell("a/b/c/match-deep.txt", BrowserTableModel::folderColumn).data().toString(),
              "a/b/c");
    EXPECT_EQ(cell("a/b/Matching/", BrowserTableModel::folderColumn).data().toString(), "a/b");
    EXPECT_EQ(cell("top-match.txt", BrowserTableModel::folderColumn).data().toString(),
              QString::fromStdString(bucket));
    EXPECT_EQ(cell("a/b/c/match-deep.txt", BrowserTableModel::nameColumn).data().toString(),
              "match-deep.txt");

    // Searching again, unhindered, finds them all, each once.
    peerControl("DELETE", "/faults");
    view->actions().reload->trigger();
    ASSERT_TRUE(searchEnded());
    EXPECT_EQ(search().state(), State::finished);
    EXPECT_EQ(sorted(shownKeys()), expectedMatches());
    EXPECT_EQ(search().keysSeen(), qint64(kTree.size()));
    EXPECT_FALSE(stop->isVisible());
    const QString status = view->statusBar()->text();
    EXPECT_TRUE(status.startsWith(QString("16 found in %1 keys (").arg(kTree.size())))
        << status.toStdString();

    // A glob with no match shows the placeholder, not an empty table.
    searchFor("*.pdf");
    ASSERT_TRUE(searchEnded());
    EXPECT_TRUE(shownKeys().isEmpty());
    EXPECT_NE(findVisible<QWidget>("noMatchesState"), nullptr);
    EXPECT_EQ(folderRows,
              QStringList({"a/", "f00/", "f01/", "f02/", "f03/", "f04/", "f05/", "f06/", "f07/",
                           "f08/", "f09/", "f10/", "f11/", "other.txt", "top-match.txt"}));
}

TEST_F(BrowserSearchTest, EscOrAnEmptyFieldGivesTheFolderBackAndStopsTheSearch) {
    openView("a/");
    const QStringList folderRows = shownKeys();
    ASSERT_EQ(folderRows, QStringList({"a/b/", "a/match-1.txt"}));
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "emptied");
        searchFor("o");  // more.txt, other.txt: a filter of "a/" would show neither
        ASSERT_TRUE(searchEnded());
        ASSERT_EQ(sorted(shownKeys()), QStringList({"a/b/Matching/more.txt", "a/b/c/other.txt"}));
        if (escape) {
            QTest::keyClick(view->filterField(), Qt::Key_Escape);
        } else {
            view->filterField()->clear();
        }
        EXPECT_EQ(view->filterField()->text(), "");
        EXPECT_EQ(search().state(), State::idle);
        EXPECT_EQ(shownKeys(), folderRows);
        EXPECT_FALSE(folderColumnShown());
        EXPECT_EQ(view->statusBar()->text(), "1 folders, 1 objects");
    }

    // The folder's selection comes back with it.
    select({"a/match-1.txt"});
    searchFor("match");
    ASSERT_TRUE(searchEnded());
    QTest::keyClick(view->filterField(), Qt::Key_Escape);
    EXPECT_EQ(tableSelection(), QSet<QString>({"a/match-1.txt"}));
    EXPECT_EQ(view->statusBar()->text(), "1 folders, 1 objects · 1 selected");

    // While it runs: Esc stops it, and nothing it would still have found shows up later.
    ASSERT_TRUE(openAndWait(view->model(), ""));
    holdLastRange();
    searchFor("match");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownKeys().contains("a/b/c/match-deep.txt"); }, kWaitMs));
    QTest::keyClick(view->filterField(), Qt::Key_Escape);
    EXPECT_EQ(search().state(), State::idle);
    peerControl("DELETE", "/faults");
    QTest::qWait(3 * FolderSearch::kDeliveryIntervalMs);
    EXPECT_EQ(shownKeys().size(), 15);  // the root's folders and files
    EXPECT_FALSE(shownKeys().contains("a/b/c/match-deep.txt"));

    // Opening another folder ends a search too.
    searchFor("match");
    ASSERT_TRUE(searchEnded());
    ASSERT_TRUE(listedAfter([&] { view->model().open("f03/"); }));
    EXPECT_EQ(search().state(), State::idle);
    EXPECT_EQ(view->filterField()->text(), "");
    EXPECT_EQ(shownKeys(), QStringList({"f03/k.bin", "f03/match-3.bin"}));
}

TEST_F(BrowserSearchTest, StopEndsTheSearchAndKeepsWhatItFound) {
    openView();
    holdLastRange();
    searchFor("match");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownKeys().size() == 15; }, kWaitMs));
    ASSERT_TRUE(search().isRunning());
    auto* stop = view->statusBar()->findChild<QPushButton*>("stopSearchButton");
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_EQ(search().state(), State::stopped);
    EXPECT_FALSE(stop->isVisible());
    EXPECT_EQ(shownKeys().size(), 15);
    EXPECT_TRUE(view->statusBar()->text().startsWith("Stopped: 15 found in "))
        << view->statusBar()->text().toStdString();
    QTest::qWait(3 * FolderSearch::kDeliveryIntervalMs);
    EXPECT_EQ(shownKeys().size(), 15);
    EXPECT_EQ(search().state(), State::stopped);
}

TEST_F(BrowserSearchTest, AFolderThatCannotBeListedIsReportedOnceAndTheRestIsFound) {
    openView();
    arm(R"({"method":"GET","path":"/)" + bucket +
        R"(","query":"prefix=f05/","action":"status","status":403,"code":"AccessDenied",)"
        R"("message":"Access Denied"})");
    searchFor("match");
    ASSERT_TRUE(searchEnded());
    EXPECT_EQ(search().state(), State::finished);
    EXPECT_EQ(search().failures(), 1);
    QStringList rest = expectedMatches();
    rest.removeAll("f05/match-5.bin");  // the folder that could not be listed
    EXPECT_EQ(sorted(shownKeys()), rest);
    const QString error = view->statusBar()->pageError();
    EXPECT_TRUE(error.startsWith("Some keys couldn't be searched: ")) << error.toStdString();
    EXPECT_TRUE(error.contains("Access Denied")) << error.toStdString();
    EXPECT_EQ(findVisible<QMessageBox>("errorAlert"), nullptr);

    // The first listing failing leaves nothing to search: the table's place says so.
    arm(R"({"method":"GET","path":"/)" + bucket +
        R"(","query":"delimiter","action":"status","status":403,"code":"AccessDenied"})");
    searchFor("match");
    ASSERT_TRUE(searchEnded());
    EXPECT_EQ(search().state(), State::failed);
    EXPECT_NE(findVisible<QWidget>("searchFailedState"), nullptr);
    EXPECT_EQ(view->statusBar()->text(), "Search failed");
}

TEST_F(BrowserSearchTest, RowCommandsActOnTheMatchesOwnKeys) {
    saveAccount();
    Preferences::setValue(PreferenceKey::confirmDelete, false);
    Preferences::setValue(PreferenceKey::askDownloadLocation, false);
    openView("a/");
    searchFor("match");
    ASSERT_TRUE(searchEnded());
    ASSERT_EQ(sorted(shownKeys()),
              QStringList({"a/b/Matching/", "a/b/c/match-deep.txt", "a/match-1.txt"}));

    // Download: the file under its own name, the folder with its own name and contents.
    const QString into = QDir(scratch.path()).filePath("into");
    QDir().mkpath(into);
    view->downloadInto({shownEntry("a/b/c/match-deep.txt"), shownEntry("a/b/Matching/")}, into);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->transfers().size() == 3; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers->activeCount() == 0; }, kWaitMs));
    for (const auto& [file, key] : {std::pair{"match-deep.txt", "a/b/c/match-deep.txt"},
                                    std::pair{"Matching/inside.txt", "a/b/Matching/inside.txt"},
                                    std::pair{"Matching/more.txt", "a/b/Matching/more.txt"}}) {
        QFile local(QDir(into).filePath(file));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << file;
        EXPECT_EQ(local.readAll(), QByteArray("body of ") + key);
    }

    // Links and the key name the match, not the folder shown.
    const Entry deep = shownEntry("a/b/c/match-deep.txt");
    view->copyKey(deep);
    EXPECT_EQ(QApplication::clipboard()->text(), "a/b/c/match-deep.txt");
    view->copySignedLink(deep, 3600);
    EXPECT_TRUE(QApplication::clipboard()->text().contains("/a/b/c/match-deep.txt?"))
        << QApplication::clipboard()->text().toStdString();
    QSignalSpy previews(view.get(), &BrowserView::previewRequested);
    select({"a/b/c/match-deep.txt"});
    view->actions().open->trigger();
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews.first().at(0).value<Entry>().key, "a/b/c/match-deep.txt");

    // Rename keeps the object in its own folder; the row follows it.
    view->renameChecked(deep, "renamed.txt");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownKeys().contains("a/b/c/renamed.txt"); }, kWaitMs));
    EXPECT_FALSE(shownKeys().contains("a/b/c/match-deep.txt"));
    EXPECT_TRUE(bucketKeys().contains("a/b/c/renamed.txt"));
    EXPECT_FALSE(bucketKeys().contains("a/b/c/match-deep.txt"));
    EXPECT_FALSE(bucketKeys().contains("a/renamed.txt"));

    // Delete removes that key alone, and its row.
    select({"a/match-1.txt"});
    view->actions().deleteSelection->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bucketKeys().contains("a/match-1.txt"); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownKeys().contains("a/match-1.txt"); }, kWaitMs));
    EXPECT_EQ(bucketKeys().size(), int(kTree.size()) - 1);
    EXPECT_EQ(search().found(), 2);

    // The Folder link opens the row's folder with the row selected, ending the search.
    const QModelIndex link = cell("a/b/c/renamed.txt", BrowserTableModel::folderColumn);
    ASSERT_TRUE(link.isValid());
    EXPECT_TRUE(link.data(BrowserTableModel::LinkRole).toBool());
    ASSERT_TRUE(listedAfter([&] {
        QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {},
                          view->table()->visualRect(link).center());
    }));
    EXPECT_EQ(view->model().prefix(), "a/b/c/");
    EXPECT_EQ(search().state(), State::idle);
    EXPECT_EQ(view->filterField()->text(), "");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tableSelection() == QSet<QString>({"a/b/c/renamed.txt"}); }, kWaitMs));

    // Show in Enclosing Folder, from the context menu of a folder found by the search.
    ASSERT_TRUE(openAndWait(view->model(), "a/"));
    searchFor("Matching");
    ASSERT_TRUE(searchEnded());
    view->selectKeys({"a/b/Matching/"});
    std::unique_ptr<QMenu> menu(view->contextMenu(view->selectedEntries()));
    QAction* show = menu->findChild<QAction*>("showInFolderItem");
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(listedAfter([&] { show->trigger(); }));
    EXPECT_EQ(view->model().prefix(), "a/b/");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tableSelection() == QSet<QString>({"a/b/Matching/"}); }, kWaitMs));
}

TEST_F(BrowserSearchTest, ShowInEnclosingFolderFindsARowBeyondTheFirstPage) {
    std::vector<std::string> many;
    for (int i = 0; i < 1005; ++i)
        many.push_back(QString("big/k%1").arg(i, 4, 10, QChar('0')).toStdString());
    many.push_back("big/zz-needle.txt");  // sorts after every other key: on the second page
    put(many);
    openView();
    searchFor("needle");
    ASSERT_TRUE(searchEnded());
    ASSERT_EQ(shownKeys(), QStringList({"big/zz-needle.txt"}));
    view->showInFolder(shownEntry("big/zz-needle.txt"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tableSelection() == QSet<QString>({"big/zz-needle.txt"}); }, kWaitMs));
    EXPECT_EQ(view->model().prefix(), "big/");
    EXPECT_EQ(view->model().entries().size(), 1006);
}

// Starting, stopping, restarting and destroying searches in quick succession, with the view
// destroyed while its search runs: no late page may reach a destroyed model or mix into a
// newer search's rows.
TEST_F(BrowserSearchTest, StartStopRestartAndDestroyUnderAWatchdog) {
    Watchdog watchdog(std::chrono::seconds(150), "the search stress run");
    QRandomGenerator random(19);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        openView();
        searchFor("match");
        QTest::qWait(int(random.bounded(0, 40)));
        switch (round % 4) {
            case 0:
                search().stop();
                searchFor("other");
                break;
            case 1:
                searchFor("k.bin");
                QTest::qWait(int(random.bounded(0, 40)));
                search().stop();
                break;
            case 2:
                QTest::keyClick(view->filterField(), Qt::Key_Escape);
                searchFor("other");
                break;
            default:
                break;
        }
        if (round % 3 == 0) {
            // The last search ends, and holds its own pattern's rows only.
            ASSERT_TRUE(searchEnded());
            const QString pattern = search().pattern();
            for (const Entry& entry : view->shownEntries()) {
                EXPECT_TRUE(entry.name().contains(pattern, Qt::CaseInsensitive))
                    << entry.key.toStdString() << " for " << pattern.toStdString();
            }
            if (search().state() == State::finished && pattern == "other") {
                EXPECT_EQ(sorted(shownKeys()), QStringList({"a/b/c/other.txt", "other.txt"}));
            }
        }
        view.reset();  // while the search may still run
    }
    // Searches stopped by the destruction end and leave nothing behind.
    QTest::qWait(500);
}

}  // namespace
}  // namespace vandrel::testing
