// The browser's table: rows of a BrowserSortFilter, several selectable, sorted by clicking
// the column headers; the pointer becomes a hand over cells that open something when clicked
// (BrowserTableModel::LinkRole). Besides QTableView it takes the window's Edit ▸ Paste (the paste()
// slot) and keeps Ctrl+V to itself while focused, so that pasting files here uploads them.
// GUI thread only.
#pragma once

#include <QTableView>

namespace vandrel {

class BrowserTable : public QTableView {
    Q_OBJECT

public:
    explicit BrowserTable(QWidget* parent = nullptr);

public slots:
    // Edit ▸ Paste while the table has focus.
    void paste();

signals:
    void pasteRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace vandrel
