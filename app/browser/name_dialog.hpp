// The browser's small naming sheets, "New Folder" and "Rename": a title, an optional
// message, a "Name" field and two buttons. Window-modal, opened with open(), deleted when
// closed. It only collects the text; the browser acts on it.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace vandrel {

class NameDialog : public QDialog {
    Q_OBJECT

public:
    // `name` becomes the objectName; the field, the message and the buttons are named
    // name + "Field", "Message", "Confirm" and "Cancel". `text` is typed in already, its part
    // before the last "." selected.
    NameDialog(const QString& name, const QString& title, const QString& message,
               const QString& confirm, const QString& text, QWidget* parent);

    QLineEdit* field() const { return field_; }

signals:
    // The confirm button was pressed with the field's text as typed. The dialog has closed.
    void submitted(const QString& text);

private:
    QLineEdit* field_;
};

}  // namespace vandrel
