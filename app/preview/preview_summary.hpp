// What the preview shows for several selected rows: their number ("3 items") and, when the
// selected objects hold any bytes, their total size. Folders count nothing. GUI thread only.
#pragma once

#include <QList>
#include <QWidget>

#include "browser/entry.hpp"

class QLabel;

namespace vandrel {

class SecondaryLabel;

class PreviewSummary : public QWidget {
    Q_OBJECT

public:
    explicit PreviewSummary(QWidget* parent = nullptr);

    void setEntries(const QList<Entry>& entries);

private:
    QLabel* count_;
    SecondaryLabel* size_;
};

}  // namespace vandrel
