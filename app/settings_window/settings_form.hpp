// The grouped form every settings pane is laid out in: titled sections of labelled rows,
// each section a QGroupBox over a QFormLayout, with notes in the secondary colour under the
// rows. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QFormLayout;
class QVBoxLayout;

namespace vandrel {

class SecondaryLabel;

class SettingsForm : public QWidget {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section below the others, titled `title` (none for an untitled one), named `name`;
    // controls go into its rows.
    QFormLayout* addSection(const QString& name, const QString& title = {});
    // `control` in the field column of a new row with no label (toggles).
    static void addField(QFormLayout* section, QWidget* control);
    // A caption-size note in the secondary colour across the section, below its rows so far.
    SecondaryLabel* addNote(QFormLayout* section, const QString& name, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Gives every section's label column the width of the widest, so controls line up
    // across sections.
    void alignLabels();

    QVBoxLayout* column_;
};

}  // namespace vandrel
