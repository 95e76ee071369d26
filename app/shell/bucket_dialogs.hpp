// The sidebar's small sheets: the bucket-name dialog (create a bucket, or add one by name)
// and the public-domain dialog. Window-modal, opened with open(), deleted when closed. They
// only collect text; the sidebar acts on it.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace vandrel {

class BucketNameDialog : public QDialog {
    Q_OBJECT

public:
    enum class Purpose { create, pin };

    BucketNameDialog(Purpose purpose, QWidget* parent);

    Purpose purpose() const { return purpose_; }
    QLineEdit* field() const { return field_; }

signals:
    // The confirm button was pressed: the name with white space trimmed from both ends (maybe
    // empty). The dialog has closed.
    void submitted(const QString& name);

private:
    Purpose purpose_;
    QLineEdit* field_;
};

class PublicDomainDialog : public QDialog {
    Q_OBJECT

public:
    // `domain` is the bucket's current public domain, "" when none.
    PublicDomainDialog(const QString& bucket, const QString& domain, QWidget* parent);

    QLineEdit* field() const { return field_; }

signals:
    // "Save" was pressed with the field's text as typed. The dialog has closed.
    void saved(const QString& domain);

private:
    QLineEdit* field_;
};

}  // namespace vandrel
