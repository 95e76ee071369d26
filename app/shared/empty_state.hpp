// A centred placeholder for a pane with nothing to show: an icon, a title, a description, an
// optional secondary line and an optional button. Texts are plain text.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vandrel {

class SecondaryLabel;

class EmptyState : public QWidget {
    Q_OBJECT

public:
    // `name` becomes the objectName; the title, description, detail and button are named
    // name + "Title", name + "Description", name + "Detail", name + "Button".
    EmptyState(const QString& name, const QIcon& icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDescription(const QString& description);
    // Shown on hovering the description (the technical words behind a failure, say).
    void setDescriptionToolTip(const QString& toolTip);
    // A secondary line below the description, at caption size; an empty text hides it.
    void setDetail(const QString& detail);
    // Shows a button with `text`; an empty text hides it.
    void setButtonText(const QString& text);
    // Makes the button large and the default of its window (the pane's main action).
    void setButtonProminent(bool prominent);

signals:
    void buttonClicked();

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
    SecondaryLabel* detail_;
    QPushButton* button_;
};

}  // namespace vandrel
