#include "browser/name_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/secondary_label.hpp"

namespace vandrel {

NameDialog::NameDialog(const QString& name, const QString& title, const QString& message,
                       const QString& confirm, const QString& text, QWidget* parent)
    : QDialog(parent), field_(new QLineEdit(this)) {
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setMinimumWidth(380);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(name + QStringLiteral("Title"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    auto* note = new SecondaryLabel(message, this);
    note->setObjectName(name + QStringLiteral("Message"));
    note->setWordWrap(true);
    note->setVisible(!message.isEmpty());

    field_->setObjectName(name + QStringLiteral("Field"));
    field_->setText(text);
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        field_->setSelection(0, int(dot));
    } else {
        field_->selectAll();
    }
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("Name"), field_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(tr("Cancel"));
    cancel->setObjectName(name + QStringLiteral("Cancel"));
    QPushButton* ok = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    ok->setObjectName(name + QStringLiteral("Confirm"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(this, &QDialog::accepted, this, [this] { emit submitted(field_->text()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    column->addWidget(heading);
    column->addWidget(note);
    column->addLayout(form);
    column->addSpacing(4);
    column->addWidget(buttons);
}

}  // namespace vandrel
