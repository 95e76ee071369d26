/*
 * Opens message boxes that return at once and delete themselves on close. makeBox does the shared
 * setup; showAlert adds an OK button, showErrorAlert reuses it with a fixed title and a warning
 * icon, and confirmDestructive adds a destructive button and Cancel and runs its callback only for
 * the destructive one. Every button's objectName is the box's `name` plus a suffix.
 */
#include "shell/alerts.hpp"

#include <QCoreApplication>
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
    // Without a parent there is no window to block, so the box blocks the whole application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    // The title is also the main text; the message goes below it.
    box->setText(title);
    box->setInformativeText(message);
    // The informative text may come from a server: never read it as rich text.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

QMessageBox* showAlert(QWidget* parent, const QString& name, const QString& title,
                       const QString& message) {
    QMessageBox* box = makeBox(parent, name, QMessageBox::Information, title, message);
    QPushButton* ok =
        box->addButton(QCoreApplication::translate("Alerts", "OK"), QMessageBox::AcceptRole);
    ok->setObjectName(name + QStringLiteral("OK"));
    box->setDefaultButton(ok);
    // Escape acts like OK.
    box->setEscapeButton(ok);
    box->open();
    return box;
}

QMessageBox* showErrorAlert(QWidget* parent, const QString& message) {
    QMessageBox* box =
        showAlert(parent, QStringLiteral("errorAlert"),
                  QCoreApplication::translate("Alerts", "Something went wrong"), message);
    // The icon is changed after showAlert has already opened the box.
    box->setIcon(QMessageBox::Warning);
    return box;
}

QMessageBox* confirmDestructive(QWidget* parent, const QString& name, const QString& title,
                                const QString& message, const QString& action,
                                std::function<void()> confirmed) {
    QMessageBox* box = makeBox(parent, name, QMessageBox::Warning, title, message);
    QPushButton* destroy = box->addButton(action, QMessageBox::DestructiveRole);
    destroy->setObjectName(name + QStringLiteral("Confirm"));
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("Alerts", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(name + QStringLiteral("Cancel"));
    // Cancel is both default and escape button, so neither Enter nor Escape confirms.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The connection ends with the box; a null callback is skipped.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [destroy, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                         if (clicked == destroy && confirmed) confirmed();
                     });
    // open returns at once: the outcome reaches the caller only through `confirmed`.
    box->open();
    return box;
}

}  // namespace vandrel
