/*
 * Builds the naming sheet: a bold heading, an optional wrapped message, a form holding the name
 * field and a hidden error line, and Cancel plus a confirm button. Every text change runs judge(),
 * which asks the check given by setCheck() and sets the button and the error line to match.
 * Accepting the dialog emits submitted() with the field's text.
 */
#include "browser/name_dialog.hpp"

#include <QColor>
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
    : QDialog(parent), field_(new QLineEdit(this)), problem_(new QLabel(this)) {
    setObjectName(name);
    // The dialog deletes itself once closed, so a pointer to it must not be used after that.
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
    // With dot > 0, "photo.jpg" selects "photo". A name led by its only dot, like ".env", or one
    // with no dot is selected whole.
    if (dot > 0) {
        field_->setSelection(0, int(dot));
    } else {
        field_->selectAll();
    }
    problem_->setObjectName(name + QStringLiteral("Problem"));
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    {
        // The reason in the colour of an error, readable on the palette, under the field.
        QPalette palette = problem_->palette();
        // A window colour with lightness under 128 counts as a dark theme and takes the lighter
        // red.
        const bool dark = palette.color(QPalette::Window).lightness() < 128;
        palette.setColor(QPalette::WindowText,
                         dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc0, 0x1c, 0x28));
        problem_->setPalette(palette);
        QFont caption = problem_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        problem_->setFont(caption);
    }
    problem_->hide();
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("Name"), field_);
    form->addRow(QString(), problem_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(tr("Cancel"));
    cancel->setObjectName(name + QStringLiteral("Cancel"));
    // confirm_ is set only here, after the initializers. judge() reads it, and judge() is
    // connected only below, so no text change can reach it earlier.
    confirm_ = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    confirm_->setObjectName(name + QStringLiteral("Confirm"));
    confirm_->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The guard keeps a refused text from being accepted should accepted arrive while confirm
        // is disabled.
        if (confirm_->isEnabled()) accept();
    });
    // This is connected after setText above, so the first text is judged only once setCheck()
    // runs. Until then the confirm button keeps its enabled default.
    connect(field_, &QLineEdit::textChanged, this, &NameDialog::judge);
    // submitted() follows accept() only, never Cancel or Esc.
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

void NameDialog::setCheck(std::function<Verdict(const QString&)> check) {
    check_ = std::move(check);
    judge();
}

void NameDialog::judge() {
    // Without a check, the default Verdict accepts with no reason.
    const Verdict verdict = check_ ? check_(field_->text()) : Verdict{};
    confirm_->setEnabled(verdict.acceptable);
    problem_->setText(verdict.reason);
    // A refusal without a reason, such as an empty name, only disables confirm. The line appears
    // only when there is something to say.
    problem_->setVisible(!verdict.acceptable && !verdict.reason.isEmpty());
}

}  // namespace vandrel
