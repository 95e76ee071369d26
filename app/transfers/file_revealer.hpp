// Shows files selected in the desktop's file manager through
// org.freedesktop.FileManager1.ShowItems, and opens their folder instead when no file manager
// answers that call.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace vandrel {

class FileRevealer : public QObject {
    Q_OBJECT

public:
    using OpenUrl = std::function<bool(const QUrl&)>;

    // The session bus, and QDesktopServices::openUrl for the fallback.
    explicit FileRevealer(QObject* parent = nullptr);
    FileRevealer(const QDBusConnection& bus, OpenUrl openUrl, QObject* parent = nullptr);

    // One file manager window with all `files` (absolute paths) selected. Returns at once.
    void reveal(const QStringList& files);

    // The deepest folder holding every one of the files (absolute paths).
    static QString commonFolder(const QStringList& files);

signals:
    // A reveal is done: by the file manager, or by opening the folder instead.
    void revealed(bool inFileManager);

private:
    void openFolderOf(const QStringList& files);

    QDBusConnection bus_;
    OpenUrl openUrl_;
};

}  // namespace vandrel
