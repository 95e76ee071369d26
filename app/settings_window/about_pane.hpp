// The About tab of the settings window: the application's icon, name, version and build,
// what it is for and its licence; the update controls (automatic checks, "Check Now", the
// time of the last check, refreshed whenever a check ends); and the website.
//
// GUI thread only; the Updater must outlive the pane.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vandrel {

class SecondaryLabel;
class Updater;

// What the pane says about this build.
struct AboutFacts {
    QString version;
    QString build;
    QUrl website;

    // This build's (AppInfo).
    static AboutFacts current();
};

class AboutPane : public QWidget {
    Q_OBJECT

public:
    explicit AboutPane(Updater& updater, QWidget* parent = nullptr);
    AboutPane(Updater& updater, const AboutFacts& facts, QWidget* parent);

    // "Version X (build)".
    static QString versionText(const AboutFacts& facts);
    // The last check's date and time in the current locale, or "Never".
    static QString lastCheckedText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLastChecked();

    Updater& updater_;
    SecondaryLabel* lastChecked_;
    QPushButton* checkNow_;
};

}  // namespace vandrel
