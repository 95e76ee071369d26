/*
 * Lays out a settings pane as a vertical column of group boxes, each with a QFormLayout. A
 * trailing stretch in column_ keeps the sections at the top, because addSection inserts each box
 * before it. Rows and notes are added to a section by callers. Each time the form is shown, every
 * label column is widened to the widest label, so the fields line up across sections.
 */
#include "settings_window/settings_form.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/secondary_label.hpp"

namespace vandrel {

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(20, 16, 20, 16);
    column_->setSpacing(12);
    // addSection depends on this stretch being the column's last item.
    column_->addStretch(1);
}

QFormLayout* SettingsForm::addSection(const QString& name, const QString& title) {
    auto* box = new QGroupBox(title, this);
    box->setObjectName(name);
    auto* rows = new QFormLayout(box);
    // Fields keep their natural width, and each label stays beside its field rather than wrapping
    // above it.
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
    // An empty label keeps the control in the field column when the labels are aligned.
    section->addRow(new QLabel, control);
}

void SettingsForm::showEvent(QShowEvent* event) {
    alignLabels();
    QWidget::showEvent(event);
}

void SettingsForm::alignLabels() {
    QList<QWidget*> labels;
    int width = 0;
    // Searches recursively, so it finds the form layouts inside the group boxes.
    for (QFormLayout* section : findChildren<QFormLayout*>()) {
        for (int row = 0; row < section->rowCount(); ++row) {
            QLayoutItem* item = section->itemAt(row, QFormLayout::LabelRole);
            if (!item || !item->widget()) continue;
            // Clears the width set on the previous show before measuring again.
            item->widget()->setMinimumWidth(0);
            width = std::max(width, item->widget()->sizeHint().width());
            labels.append(item->widget());
        }
    }
    for (QWidget* label : labels) {
        label->setMinimumWidth(width);
        if (auto* text = qobject_cast<QLabel*>(label))
            text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

SecondaryLabel* SettingsForm::addNote(QFormLayout* section, const QString& name,
                                      const QString& text) {
    // Parented to the section's group box, like the rows above it.
    auto* note = new SecondaryLabel(text, section->parentWidget());
    note->setObjectName(name);
    note->setCaption(true);
    note->setWordWrap(true);
    section->addRow(note);
    return note;
}

}  // namespace vandrel
