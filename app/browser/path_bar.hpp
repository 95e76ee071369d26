// The path bar above the browser's table: the breadcrumbs, or while Go to Folder (Ctrl+L)
// runs an editable field holding "bucket/folder/". Return hands the text on
// (goToRequested); Esc, or the focus leaving the field, puts the crumbs back unchanged.
// GUI thread only; the model must outlive the bar.
#pragma once

#include <QWidget>

class QLineEdit;
class QStackedLayout;

namespace vandrel {

class BreadcrumbBar;
class BrowserModel;

class PathBar : public QWidget {
    Q_OBJECT

public:
    explicit PathBar(BrowserModel& model, QWidget* parent = nullptr);

    BreadcrumbBar* crumbs() const { return crumbs_; }
    QLineEdit* field() const { return field_; }
    bool isEditing() const;

    // Shows the field with the folder shown, all of it selected, and focuses it.
    void startEditing();
    // Puts the crumbs back.
    void stopEditing();

signals:
    // Return in the field, with its text; the crumbs are back already.
    void goToRequested(const QString& text);
    // Esc in the field: the crumbs are back, nothing else happened.
    void editingCancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrowserModel& model_;
    QStackedLayout* pages_;
    BreadcrumbBar* crumbs_;
    QLineEdit* field_;
};

}  // namespace vandrel
