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
QMessageBox* showErrorAlert(QWidget* parent, const QString& message);

// A plain alert with `title`, `message` and "OK"; objectName `name`.
QMessageBox* showAlert(QWidget* parent, const QString& name, const QString& title,
                       const QString& message, QMessageBox::Icon icon = QMessageBox::Information);

// Asks before something that cannot be undone: `title`, `message`, a destructive button
// `action` (objectName name + "Confirm", DestructiveRole) and "Cancel" (name + "Cancel",
// the default, also Esc). `confirmed` runs only when the destructive button is chosen.
QMessageBox* confirmDestructive(QWidget* parent, const QString& name, const QString& title,
                                const QString& message, const QString& action,
                                std::function<void()> confirmed);

}  // namespace vandrel
