/*
 * Builds two small text-entry dialogs that share one layout helper: a heading, a wrapped message,
 * one line edit and Cancel/confirm buttons. The dialogs differ only in their wording and in the
 * signal they emit. Each emits from its own accepted() signal, so a listener hears the text only
 * after the dialog has closed. Each deletes itself on close.
 */
#include "shell/bucket_dialogs.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/secondary_label.hpp"

namespace vandrel {

namespace {

// Title, field, message, buttons: the shape both dialogs share.
QDialogButtonBox* layOut(QDialog* dialog, const QString& name, const QString& title,
                         QLineEdit* field, const QString& message, const QString& confirm) {
    // The object name also prefixes the names of the heading, field, message and buttons, e.g.
    // "bucketNameDialogConfirm".
    dialog->setObjectName(name);
    // Deleted after closing, so callers must not keep a pointer past the accepted or rejected
    // signals.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(380);

    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(name + QStringLiteral("Title"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    field->setObjectName(name + QStringLiteral("Field"));
    auto* text = new SecondaryLabel(message, dialog);
    text->setObjectName(name + QStringLiteral("Message"));
    text->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(QDialog::tr("Cancel"));
    cancel->setObjectName(name + QStringLiteral("Cancel"));
    // The confirm button takes the accept role and is the default, so Enter in the field accepts
    // the dialog.
    QPushButton* ok = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    ok->setObjectName(name + QStringLiteral("Confirm"));
    ok->setDefault(true);
    // Both button-box signals are routed to reject() and accept(), which is what the dialogs' own
    // signals hang on.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    column->addWidget(heading);
    column->addWidget(text);
    column->addWidget(field);
    column->addSpacing(4);
    column->addWidget(buttons);
    return buttons;
}

}  // namespace

BucketNameDialog::BucketNameDialog(Purpose purpose, QWidget* parent)
    : QDialog(parent), purpose_(purpose), field_(new QLineEdit(this)) {
    // Only Purpose::create gets the creation wording; every other purpose gets the add-by-name
    // text.
    const bool create = purpose == Purpose::create;
    field_->setPlaceholderText(tr("Bucket name"));
    layOut(this, QStringLiteral("bucketNameDialog"),
           create ? tr("Create Bucket") : tr("Add Bucket by Name"), field_,
           create ? tr("3–63 lowercase letters, numbers and hyphens.")
                  : tr("For tokens that can only see some buckets."),
           create ? tr("Create") : tr("Add"));
    // The name is trimmed of surrounding white space and may be empty; checking it is left to the
    // receiver.
    connect(this, &QDialog::accepted, this, [this] { emit submitted(field_->text().trimmed()); });
}

PublicDomainDialog::PublicDomainDialog(const QString& bucket, const QString& domain,
                                       QWidget* parent)
    : QDialog(parent), field_(new QLineEdit(this)) {
    // Prefilled with the current domain; an empty one leaves the placeholder visible.
    field_->setText(domain);
    field_->setPlaceholderText(QStringLiteral("https://files.example.com"));
    layOut(this, QStringLiteral("publicDomainDialog"), tr("Public Domain"), field_,
           tr("The custom domain or %1 URL that serves “%2”. Copied links use it and never "
              "expire. Leave empty to use signed links.")
               .arg(QStringLiteral("r2.dev"), bucket),
           tr("Save"));
    // Unlike the bucket name, the domain is passed untrimmed, exactly as typed.
    connect(this, &QDialog::accepted, this, [this] { emit saved(field_->text()); });
}

}  // namespace vandrel
