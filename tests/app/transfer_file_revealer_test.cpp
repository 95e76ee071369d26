// Revealing downloaded files: the file manager's ShowItems call on the private session bus,
// and opening the folder when no file manager answers.
#include "transfers/file_revealer.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

namespace vandrel::testing {
namespace {

// org.freedesktop.FileManager1 inside the test process, on a connection of its own.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Connects under its own name "fake-file-manager", so the fake is a bus client separate from
    // the default QDBusConnection::sessionBus() that the revealer is given.
    FakeFileManager()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager")) {
        // registered is true only when both the object export and the well-known name succeed. The
        // test asserts it, so a missing private bus fails with a message instead of falling
        // through to the folder path.
        registered = bus_.registerObject("/org/freedesktop/FileManager1", this,
                                         QDBusConnection::ExportAllSlots) &&
                     bus_.registerService("org.freedesktop.FileManager1");
    }
    // The next test expects no file manager on the bus, so the name must be released when this
    // object goes out of scope.
    ~FakeFileManager() override {
        bus_.unregisterService("org.freedesktop.FileManager1");
        QDBusConnection::disconnectFromBus("fake-file-manager");
    }

    bool registered = false;
    // Each ShowItems call appends its whole URI list, so one entry means one call carrying every
    // file.
    QList<QStringList> shown;

public slots:
    // The second argument is unused here.
    void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }

private:
    QDBusConnection bus_;
};

TEST(FileRevealerTest, TheFileManagerSelectsAllFilesInOneCall) {
    FakeFileManager manager;
    ASSERT_TRUE(manager.registered) << "no private session bus: run under with_keyring.sh";
    QList<QUrl> opened;
    FileRevealer revealer(QDBusConnection::sessionBus(), [&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    QSignalSpy revealed(&revealer, &FileRevealer::revealed);
    // The expected URL below shows that the space in "a b.txt" arrives percent-encoded as %20 in
    // the file URI.
    revealer.reveal({"/home/u/Downloads/a b.txt", "/home/u/Downloads/sub/c.txt"});
    ASSERT_TRUE(revealed.wait(10'000));
    EXPECT_EQ(revealed[0][0].toBool(), true);
    EXPECT_EQ(manager.shown, (QList<QStringList>{{"file:///home/u/Downloads/a%20b.txt",
                                                  "file:///home/u/Downloads/sub/c.txt"}}));
    // The open callback must stay untouched when the file manager answered.
    EXPECT_TRUE(opened.isEmpty());
}

// No FakeFileManager here: revealed carries false, and the common folder of /data/in/x/a.txt and
// /data/in/y/b.txt, /data/in, is opened.
TEST(FileRevealerTest, WithoutAFileManagerTheCommonFolderOpens) {
    QList<QUrl> opened;
    FileRevealer revealer(QDBusConnection::sessionBus(), [&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    QSignalSpy revealed(&revealer, &FileRevealer::revealed);
    revealer.reveal({"/data/in/x/a.txt", "/data/in/y/b.txt"});
    ASSERT_TRUE(revealed.wait(10'000));
    EXPECT_EQ(revealed[0][0].toBool(), false);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/data/in")});

    // No session bus at all: the folder opens at once.
    opened.clear();
    // A QDBusConnection named after a connection that was never made is not connected. No signal
    // is waited for: the folder, the parent /data/in/x of the single file, must already be open
    // when reveal returns.
    FileRevealer offline(QDBusConnection(QStringLiteral("not connected")), [&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    offline.reveal({"/data/in/x/a.txt"});
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/data/in/x")});
}

TEST(FileRevealerTest, CommonFolder) {
    struct Case {
        QStringList files;
        const char* folder;
    };
    // The common folder is a shared prefix of whole path components, not of characters. /a/b and
    // /a/bc share only /a, one file gives its parent, and files with no shared folder give /.
    const Case cases[] = {
        {{"/a/b/c.txt"}, "/a/b"},
        {{"/a/b/c.txt", "/a/b/d.txt"}, "/a/b"},
        {{"/a/b/c.txt", "/a/bc/d.txt"}, "/a"},
        {{"/a/b/x/c.txt", "/a/b/d.txt", "/a/b/x/y/e.txt"}, "/a/b"},
        {{"/a/c.txt", "/z/d.txt"}, "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileRevealer::commonFolder(c.files), c.folder) << c.files.join(' ').toStdString();
}

}  // namespace
}  // namespace vandrel::testing

#include "transfer_file_revealer_test.moc"
