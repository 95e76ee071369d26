/*
 * Builds message boxes through one helper, makeBox, which sets the name, self-deletion, modality,
 * icon and plain-text title and message, then widens the box. showAlert adds one OK button that is
 * both the default and the Esc button. showErrorAlert is showAlert with a fixed title and optional
 * details. Both confirmDestructive overloads add the action and Cancel buttons and run the
 * callback only for the action. Each function opens its box with open() and returns it at once, so
 * a caller can still change it, as showErrorAlert does with the details.
 */
#include "shared/alerts.hpp"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace vandrel {

namespace {

QMessageBox* makeBox(QWidget* parent, const QString& name, QMessageBox::Icon icon,
                     const QString& title, const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With a parent, the box blocks only that window; without one, it blocks the whole
    // application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    // The title also serves as the heading text, and `message` becomes the informative text
    // beneath it.
    box->setText(title);
    box->setInformativeText(message);
    // Wide enough that a sentence or two do not wrap into a narrow column.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // The spacer sits on a new last row spanning every column, and its 380-pixel width sets
        // the box's least width.
        grid->addItem(new QSpacerItem(380, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The informative text may come from a server: never read it as rich text.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

QMessageBox* showAlert(QWidget* parent, const QString& name, const QString& title,
                       const QString& message, QMessageBox::Icon icon) {
    QMessageBox* box = makeBox(parent, name, icon, title, message);
    QPushButton* ok =
        box->addButton(QCoreApplication::translate("Alerts", "OK"), QMessageBox::AcceptRole);
    // Button names derive from the box's name: a box named errorAlert has a button named
    // errorAlertOK.
    ok->setObjectName(name + QStringLiteral("OK"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->open();
    return box;
}

QMessageBox* showErrorAlert(QWidget* parent, const QString& message, const QString& details) {
    QMessageBox* box = showAlert(parent, QStringLiteral("errorAlert"),
                                 QCoreApplication::translate("Alerts", "Something went wrong"),
                                 message, QMessageBox::Warning);
    // An empty `details` leaves the box without a details section.
    if (!details.isEmpty()) box->setDetailedText(details);
    return box;
}

QMessageBox* confirmDestructive(QWidget* parent, const QString& name, const QString& title,
                                const QString& message, const QString& action,
                                std::function<void()> confirmed) {
    // The short form uses `title` both as the window title and as the heading question.
    return confirmDestructive(parent, name, title, title, message, action, std::move(confirmed));
}

QMessageBox* confirmDestructive(QWidget* parent, const QString& name, const QString& windowTitle,
                                const QString& question, const QString& message,
                                const QString& action, std::function<void()> confirmed) {
    QMessageBox* box = makeBox(parent, name, QMessageBox::Warning, question, message);
    // makeBox set the window title to the question; this replaces it with the short one.
    box->setWindowTitle(windowTitle);
    QPushButton* destroy = box->addButton(action, QMessageBox::DestructiveRole);
    destroy->setObjectName(name + QStringLiteral("Confirm"));
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("Alerts", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(name + QStringLiteral("Cancel"));
    // Cancel is both the default and the Esc button, so neither Enter nor Esc confirms.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The connection has the box as its context, so it goes away when the box deletes itself. Only
    // a click on the destructive button runs `confirmed`, and an empty function is skipped.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [destroy, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                         if (clicked == destroy && confirmed) confirmed();
                     });
    box->open();
    return box;
}

}  // namespace vandrel
