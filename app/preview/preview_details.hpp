// The details of a single row under its preview: a two-column grid of "Kind", "Size" (objects
// only), "Modified" (when listed) and "Key", each label in the secondary colour and each value
// selectable, at most four lines. GUI thread only.
#pragma once

#include <QWidget>

#include "browser/entry.hpp"

class QGridLayout;

namespace vandrel {

class PreviewDetails : public QWidget {
    Q_OBJECT

public:
    explicit PreviewDetails(QWidget* parent = nullptr);

    // Rebuilds the rows for `entry`.
    void setEntry(const Entry& entry);

private:
    void addRow(const QString& name, const QString& label, const QString& value);

    QGridLayout* grid_;
    int rows_ = 0;  // the grid keeps its row count when emptied
};

}  // namespace vandrel
