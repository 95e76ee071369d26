// The browser's rows: the table model over a listed folder, its order and filter, the status
// line's text, and the icons by kind and extension.
#include <QPainter>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>

#include "browser/browser_sort_filter.hpp"
#include "browser/browser_status_bar.hpp"
#include "browser/browser_table_model.hpp"
#include "browser/file_icons.hpp"
#include "browser_peer_fixture.hpp"
#include "shared/application_look.hpp"
#include "shared/display_units.hpp"
#include "shared/selected_icon_style.hpp"

namespace vandrel::testing {
namespace {

using BrowserRowsTest = BrowserPeerTest;

// Keys of the proxy's rows, top to bottom.
QStringList order(const BrowserSortFilter& rows) {
    // Reads KeyRole from column 0 of each proxy row, so the list reflects the proxy's sort and
    // filter, not the source model's order.
    QStringList keys;
    for (int row = 0; row < rows.rowCount(); ++row)
        keys.append(rows.index(row, 0).data(BrowserTableModel::KeyRole).toString());
    return keys;
}

TEST_F(BrowserRowsTest, FoldersComeFirstInBothDirectionsAndTiesKeepTheListingOrder) {
    // Listed in key order: B/, a/, c/ are folders; the objects have sizes 0, 2, 2, 3, 2, 1.
    put("f/B/x", "");
    put("f/a/x", "");
    put("f/c/x", "");
    put("f/big.bin", "123");
    put("f/Beta.txt", "12");
    put("f/alpha.txt", "12");
    put("f/empty", "");
    put("f/gamma.txt", "12");
    put("f/one", "1");
    // openAndWait must succeed before the table is built, since its rows come from the finished
    // listing.
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "f/"));
    BrowserTableModel table(*model);
    BrowserSortFilter rows;
    rows.setSourceModel(&table);

    // Nine rows: the x objects under B/, a/ and c/ appear only as their three folders.
    ASSERT_EQ(table.rowCount(), 9);
    // Case-insensitive name order gives a, B, c and alpha, Beta, big, with folders kept above
    // files.
    rows.sort(BrowserTableModel::nameColumn, Qt::AscendingOrder);
    EXPECT_EQ(order(rows), (QStringList{"f/a/", "f/B/", "f/c/", "f/alpha.txt", "f/Beta.txt",
                                        "f/big.bin", "f/empty", "f/gamma.txt", "f/one"}))
        << "names ignore case";
    // Descending reverses names inside each group but never moves a file above a folder.
    rows.sort(BrowserTableModel::nameColumn, Qt::DescendingOrder);
    EXPECT_EQ(order(rows), (QStringList{"f/c/", "f/B/", "f/a/", "f/one", "f/gamma.txt", "f/empty",
                                        "f/big.bin", "f/Beta.txt", "f/alpha.txt"}));

    // Equal sizes (the folders' -1, the three 2-byte files) keep the listing order both ways.
    rows.sort(BrowserTableModel::sizeColumn, Qt::AscendingOrder);
    // Every folder has size -1 and keeps listing order B, a, c. Files go 0, then 1, then the three
    // 2-byte files in listing order Beta, alpha, gamma, then 3.
    EXPECT_EQ(order(rows), (QStringList{"f/B/", "f/a/", "f/c/", "f/empty", "f/one", "f/Beta.txt",
                                        "f/alpha.txt", "f/gamma.txt", "f/big.bin"}));
    rows.sort(BrowserTableModel::sizeColumn, Qt::DescendingOrder);
    // Descending puts big first, but it neither moves the folders down nor reverses the 2-byte
    // tie, which still reads Beta, alpha, gamma.
    EXPECT_EQ(order(rows), (QStringList{"f/B/", "f/a/", "f/c/", "f/big.bin", "f/Beta.txt",
                                        "f/alpha.txt", "f/gamma.txt", "f/one", "f/empty"}));
    rows.sort(BrowserTableModel::modifiedColumn, Qt::DescendingOrder);
    // Only the folders' place is checked, since the objects' times come from the peer and may
    // coincide.
    EXPECT_EQ(order(rows).mid(0, 3), (QStringList{"f/B/", "f/a/", "f/c/"}));

    // The raw values behind the columns, and what the cells say.
    // Listing order: B/, a/, c/, Beta.txt, alpha.txt, big.bin, …
    const QModelIndex big = table.index(5, BrowserTableModel::sizeColumn);
    // Guards the row index against a change in listing order before any values are read from it.
    ASSERT_EQ(table.index(5, 0).data(BrowserTableModel::KeyRole).toString(), "f/big.bin");
    // SortRole carries the raw byte count; the display role formats it as text.
    EXPECT_EQ(big.data(BrowserTableModel::SortRole).toLongLong(), 3);
    EXPECT_EQ(big.data().toString(), "3 bytes");
    // A folder's size sorts as -1, below any real size, and both its size and modified cells show
    // an em dash.
    EXPECT_EQ(table.index(0, BrowserTableModel::sizeColumn)
                  .data(BrowserTableModel::SortRole)
                  .toLongLong(),
              -1);
    EXPECT_EQ(table.index(0, BrowserTableModel::sizeColumn).data().toString(), "—");
    EXPECT_EQ(table.index(0, BrowserTableModel::modifiedColumn).data().toString(), "—");
    EXPECT_NE(table.index(5, BrowserTableModel::modifiedColumn).data().toString(), "—");
    // The name column shows the last segment without its trailing slash, so "f/B/" appears as "B".
    EXPECT_EQ(table.index(0, BrowserTableModel::nameColumn).data().toString(), "B");
}

TEST_F(BrowserRowsTest, TheFilterMatchesNamesOnlyIgnoringCase) {
    // The names are report.pdf, Q3-Report.xlsx, notes.txt, old and Reporting; "2024" appears only
    // in the shared prefix.
    put({"reports-2024/report.pdf", "reports-2024/Q3-Report.xlsx", "reports-2024/notes.txt",
         "reports-2024/old/x", "reports-2024/Reporting/x"});
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "reports-2024/"));
    BrowserTableModel table(*model);
    BrowserSortFilter rows;
    rows.setSourceModel(&table);
    rows.sort(BrowserTableModel::nameColumn, Qt::AscendingOrder);

    // REPORT matches three names in any case. O matches all five through old, Reporting, notes and
    // both reports. The empty filter shows everything. Rows keep name order with folders first.
    const struct {
        QString filter;
        QStringList shown;
    } cases[] = {
        {"REPORT",
         {"reports-2024/Reporting/", "reports-2024/Q3-Report.xlsx", "reports-2024/report.pdf"}},
        {"report.p", {"reports-2024/report.pdf"}},
        {"2024", {}},  // in every key, in no name
        {"O",
         {"reports-2024/old/", "reports-2024/Reporting/", "reports-2024/notes.txt",
          "reports-2024/Q3-Report.xlsx", "reports-2024/report.pdf"}},
        {"",
         {"reports-2024/old/", "reports-2024/Reporting/", "reports-2024/notes.txt",
          "reports-2024/Q3-Report.xlsx", "reports-2024/report.pdf"}},
    };
    for (const auto& c : cases) {
        rows.setFilterText(c.filter);
        EXPECT_EQ(order(rows), c.shown) << c.filter.toStdString();
    }
}

TEST_F(BrowserRowsTest, APageIsInsertedInOrderWithoutAResetAndAReloadResets) {
    std::vector<std::string> keys;
    // Keys are made in reverse, f1004 down to f0000. The peer lists them ascending, so the first
    // page of 1000 holds f0000 to f0999.
    for (int i = 0; i < 1005; ++i)
        keys.push_back(QString::asprintf("p/f%04d", 1004 - i).toStdString());
    put(keys);
    auto model = makeModel();
    ASSERT_TRUE(openAndWait(*model, "p/"));
    BrowserTableModel table(*model);
    BrowserSortFilter rows;
    rows.setSourceModel(&table);
    rows.sort(BrowserTableModel::nameColumn, Qt::DescendingOrder);
    ASSERT_EQ(rows.rowCount(), 1000);
    // A persistent index on the top row, f0999, detects a reset of the proxy, because a reset
    // would invalidate it.
    const QPersistentModelIndex top = rows.index(0, 0);
    EXPECT_EQ(top.data(BrowserTableModel::KeyRole), "p/f0999");

    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    // finished waits for the future. The second page must arrive as one insertion at source rows
    // 1000 to 1004, after the existing rows.
    QFuture<void> more = model->loadMore();
    ASSERT_TRUE(finished(more));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 1000);
    EXPECT_EQ(inserted.first().at(2).toInt(), 1004);
    EXPECT_EQ(rows.rowCount(), 1005);
    // The proxy sorts the appended rows in, so f1004 moves above f0999 in descending order.
    EXPECT_EQ(order(rows).first(), "p/f1004") << "the new rows are sorted in";
    EXPECT_TRUE(top.isValid()) << "rows already shown are kept, not rebuilt";

    // Reload starts over from the first page, so the model resets exactly once and shows 1000 rows
    // again.
    QFuture<void> reload = model->reload();
    ASSERT_TRUE(finished(reload));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rows.rowCount(), 1000);
}

TEST(BrowserStatusText, CountsMoreAndSelection) {
    // "(more available)" appears only when another page exists, and the selected count only when
    // it is not zero.
    const struct {
        qsizetype folders, objects;
        bool more;
        qsizetype selected;
        const char* text;
    } cases[] = {
        {0, 0, false, 0, "0 folders, 0 objects"},
        {3, 997, true, 0, "3 folders, 997 objects (more available)"},
        {12, 988, true, 3, "12 folders, 988 objects (more available) · 3 selected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserStatusBar::statusText(c.folders, c.objects, c.more, c.selected),
                  QString::fromUtf8(c.text));
    }
}

// The catalogues built into the application: English takes singular forms from its plural
// catalogue, Chinese has one form and its own unit words, and a language without a catalogue
// falls back to English.
TEST(BrowserStatusText, CountsAndUnitsAgreeInEveryLanguage) {
    // Sizes: 1'230'000 bytes shows as 1.2 MB. Durations: 61 s is 1m 1s, 120 s is 2m, 3900 s is 1h
    // 5m and 10'800 s is 3h, each leaving out a zero lower unit.
    const struct {
        AppLanguage language;
        const char* one;
        const char* several;
        const char* sizes;
        const char* durations;
    } cases[] = {
        {AppLanguage::english, "1 folder, 1 object · 1 selected",
         "2 folders, 0 objects (more available) · 5 selected", "0 bytes|1 byte|45 bytes|1.2 MB",
         "42s|1m 1s|2m|1h 5m|3h"},
        {AppLanguage::chinese, "1 个文件夹，1 个对象 · 已选择 1 个",
         "2 个文件夹，0 个对象（还有更多） · 已选择 5 个", "零 KB|1 字节|45 字节|1.2 MB",
         "42秒|1分1秒|2分钟|1小时5分|3小时"},
    };
    for (const auto& c : cases) {
        // Each case installs its catalogue before any string is formatted, so every comparison
        // below is in that case's language.
        installTranslation(c.language);
        EXPECT_EQ(BrowserStatusBar::statusText(1, 1, false, 1), QString::fromUtf8(c.one));
        EXPECT_EQ(BrowserStatusBar::statusText(2, 0, true, 5), QString::fromUtf8(c.several));
        const QStringList sizes{DisplayUnits::byteCount(0), DisplayUnits::byteCount(1),
                                DisplayUnits::byteCount(45), DisplayUnits::byteCount(1'230'000)};
        EXPECT_EQ(sizes.join('|'), QString::fromUtf8(c.sizes));
        const QStringList durations{DisplayUnits::duration(42), DisplayUnits::duration(61),
                                    DisplayUnits::duration(120), DisplayUnits::duration(3900),
                                    DisplayUnits::duration(10'800)};
        EXPECT_EQ(durations.join('|'), QString::fromUtf8(c.durations));
    }
    // The tests run in the C locale or in another one we have no catalogue for.
    if (!QLocale::system().name().startsWith(QLatin1String("zh"))) {
        installTranslation(AppLanguage::system);
        EXPECT_EQ(BrowserStatusBar::statusText(1, 1, false, 0), "1 folder, 1 object");
    }
}

// Selected rows draw grey symbolic icons in the selection's text colour; coloured icons and
// transparent pixels keep theirs.
TEST(SelectedIconStyleTest, GreyIconsTakeTheSelectionTextColour) {
    // Fusion is the base style, which gives the unselected modes a fixed reference.
    SelectedIconStyle style(QStyleFactory::create(QStringLiteral("fusion")));
    QStyleOption option;
    // A near-white selection text colour that no drawn test colour shares.
    option.palette.setColor(QPalette::HighlightedText, QColor(250, 250, 250));
    // Each pixmap is 16 by 16 and transparent except for an 8 by 8 square from 4 to 11, so (8, 8)
    // is inside and (1, 1) outside.
    const auto drawn = [](QColor colour) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter(&pixmap).fillRect(4, 4, 8, 8, colour);
        return pixmap;
    };
    const QImage grey =
        style.generatedIconPixmap(QIcon::Selected, drawn(QColor(90, 90, 90)), &option).toImage();
    EXPECT_EQ(grey.pixelColor(8, 8), QColor(250, 250, 250));
    EXPECT_EQ(grey.pixelColor(1, 1).alpha(), 0);

    const QImage blue =
        style.generatedIconPixmap(QIcon::Selected, drawn(QColor(30, 110, 220)), &option).toImage();
    // A saturated blue is left exactly as drawn.
    EXPECT_EQ(blue.pixelColor(8, 8), QColor(30, 110, 220));

    // Other modes are the base style's: a disabled grey icon is not the selection colour.
    const QImage disabled =
        style.generatedIconPixmap(QIcon::Disabled, drawn(QColor(90, 90, 90)), &option).toImage();
    EXPECT_NE(disabled.pixelColor(8, 8), QColor(250, 250, 250));
}

TEST(FileIconsTest, FoldersKnownAndUnknownTypesLookDifferent) {
    // extension keeps only what follows the last dot, and a leading dot counts: ".env" gives
    // "env", while "README" gives nothing.
    EXPECT_EQ(FileIcons::extension("archive.tar.gz"), "gz");
    EXPECT_EQ(FileIcons::extension("README"), "");
    EXPECT_EQ(FileIcons::extension(".env"), "env");
    // The type comes from the name alone. The last suffix decides ("tar.gz" is gzip), upper case
    // is accepted, and a name without a suffix has no valid type.
    EXPECT_EQ(FileIcons::mimeTypeFor("archive.tar.gz").name(), "application/gzip");
    EXPECT_EQ(FileIcons::mimeTypeFor("photo.PNG").name(), "image/png");
    EXPECT_FALSE(FileIcons::mimeTypeFor("README").isValid());

    // Without any theme the bundled icons still tell the kinds apart.
    const QString theme = QIcon::themeName();
    // The empty name stands for no theme; the second pass uses a named theme.
    for (const QString& name : {QString(), QStringLiteral("breeze")}) {
        QIcon::setThemeName(name);
        const QImage folder = FileIcons::folderIcon().pixmap(32).toImage();
        const QImage generic = FileIcons::iconForName("README").pixmap(32).toImage();
        const QImage image = FileIcons::iconForName("photo.png").pixmap(32).toImage();
        const QImage archive = FileIcons::iconForName("archive.tar.gz").pixmap(32).toImage();
        for (const QImage& icon : {folder, generic, image, archive})
            EXPECT_FALSE(icon.isNull()) << name.toStdString();
        // Icons are compared as 32-pixel images, so the kinds must differ in their pixels, not
        // just in their names.
        EXPECT_NE(folder, generic) << name.toStdString();
        EXPECT_NE(image, generic) << name.toStdString();
        EXPECT_NE(archive, generic) << name.toStdString();
        // other.PNG has another base name and upper case, yet must give the same image as
        // photo.png.
        EXPECT_EQ(FileIcons::iconForName("other.PNG").pixmap(32).toImage(), image)
            << "the extension decides, in any case";
    }
    QIcon::setThemeName(theme);
}

}  // namespace
}  // namespace vandrel::testing
