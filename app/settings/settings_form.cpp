/*
 * Builds a settings page as a vertical column of group boxes, each holding a form layout, in the
 * order addSection() is called. addField() and addNote() append rows to a layout returned by
 * addSection(), and a trailing stretch keeps the boxes packed at the top.
 */
#include "settings/settings_form.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "shell/secondary_label.hpp"

namespace vandrel {

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(20, 16, 20, 16);
    column_->setSpacing(12);
    // Added first and kept last, because addSection() inserts each box just before it.
    column_->addStretch(1);
}

QFormLayout* SettingsForm::addSection(const QString& name, const QString& title) {
    auto* box = new QGroupBox(title, this);
    box->setObjectName(name);
    auto* rows = new QFormLayout(box);
    rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(8);
    // Before the stretch that keeps the sections at the top.
    column_->insertWidget(column_->count() - 1, box);
    return rows;
}

void SettingsForm::addField(QFormLayout* section, QWidget* control) {
    // A field-only row at the next index leaves the label column empty, so the control lines up
    // with the other fields.
    section->setWidget(section->rowCount(), QFormLayout::FieldRole, control);
}

SecondaryLabel* SettingsForm::addNote(QFormLayout* section, const QString& name,
                                      const QString& text) {
    // Parented to the section's group box; addRow() with one widget spans both columns.
    auto* note = new SecondaryLabel(text, section->parentWidget());
    note->setObjectName(name);
    note->setCaption(true);
    note->setWordWrap(true);
    section->addRow(note);
    return note;
}

}  // namespace vandrel
