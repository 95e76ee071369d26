// Widgets placed on sidebar rows that need controls: the account section header (name and
// menu button), the loading row (spinner and text) and the "Add Bucket by Name…" row.
#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vandrel {

class AccountHeaderRow : public QWidget {
    Q_OBJECT

public:
    AccountHeaderRow(const QString& name, QWidget* parent = nullptr);

    QToolButton* menuButton() const { return menuButton_; }
    // A spinner beside the name while the bucket list reloads.
    void setBusy(bool busy);

signals:
    void menuRequested(const QPoint& globalPosition);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QLabel* name_;
    QWidget* spinner_;
    QToolButton* menuButton_;
};

class LoadingRow : public QWidget {
    Q_OBJECT

public:
    explicit LoadingRow(QWidget* parent = nullptr);
};

class PinButtonRow : public QWidget {
    Q_OBJECT

public:
    explicit PinButtonRow(QWidget* parent = nullptr);

signals:
    void clicked();
};

}  // namespace vandrel
