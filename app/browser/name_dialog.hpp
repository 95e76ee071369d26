// The browser's small naming sheets, "New Folder" and "Rename": a title, an optional
// message, a "Name" field and two buttons. Window-modal, opened with open(), deleted when
// closed. It only collects the text; the browser acts on it. The confirm button is enabled
// only while the check given with setCheck() accepts the text; a text refused for a reason
// shows the reason below the field.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vandrel {

class NameDialog : public QDialog {
    Q_OBJECT

public:
    // `name` becomes the objectName; the field, the message and the buttons are named
    // name + "Field", "Message", "Confirm" and "Cancel". `text` is typed in already, its part
    // before the last "." selected.
    NameDialog(const QString& name, const QString& title, const QString& message,
               const QString& confirm, const QString& text, QWidget* parent);

    // What a text allows: confirming, or nothing, with a reason to show when there is one
    // (no reason for an empty or unchanged name: the disabled button says enough).
    struct Verdict {
        bool acceptable = true;
        QString reason;
    };
    // Judges the field's text now and at every change. Without a check, any text goes.
    void setCheck(std::function<Verdict(const QString& text)> check);

    QLineEdit* field() const { return field_; }

signals:
    // The confirm button was pressed with the field's text as typed. The dialog has closed.
    void submitted(const QString& text);

private:
    void judge();

    QLineEdit* field_;
    QPushButton* confirm_;
    QLabel* problem_;
    std::function<Verdict(const QString&)> check_;
};

}  // namespace vandrel
