// Alerts and confirmations: QMessageBoxes opened window-modal with open(), never exec(), so
// other windows and the event loop keep running. Texts from servers or files are shown as
// plain text. Each box deletes itself when closed.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace vandrel {

// "Something went wrong" with `message` and one button "OK". objectName "errorAlert".
// `details` (curl's own words for a network failure, say) go behind "Show Details…".
QMessageBox* showErrorAlert(QWidget* parent, const QString& message, const QString& details = {});

// A plain alert with `title`, `message` and "OK"; objectName `name`.
QMessageBox* showAlert(QWidget* parent, const QString& name, const QString& title,
                       const QString& message, QMessageBox::Icon icon = QMessageBox::Information);

// Asks before something that cannot be undone: `title`, `message`, a destructive button
// `action` (objectName name + "Confirm", DestructiveRole) and "Cancel" (name + "Cancel",
// the default, also Esc). `confirmed` runs only when the destructive button is chosen.
QMessageBox* confirmDestructive(QWidget* parent, const QString& name, const QString& title,
                                const QString& message, const QString& action,
                                std::function<void()> confirmed);
// The same with a short `windowTitle` ("Replace File?") for a `question` too long for a
// title bar ("“a.txt” already exists. Replace it?"), which heads the box instead.
QMessageBox* confirmDestructive(QWidget* parent, const QString& name, const QString& windowTitle,
                                const QString& question, const QString& message,
                                const QString& action, std::function<void()> confirmed);

}  // namespace vandrel
