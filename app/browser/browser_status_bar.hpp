// The line below the browser's table: a spinner while a listing runs, the counts of the rows
// listed ("12 folders, 988 objects (more available) · 3 selected"), a failed page's error,
// and "Load More" while more rows can be fetched (disabled while a listing runs; after a
// failed page it asks for that page again). While the model's search is active it tells how
// far the search has come instead ("Searching… 120,000 keys looked at · 37 found", with a
// Stop button; then "37 found in 120,000 keys (4.2 s)"), and the first range of keys that
// could not be listed. GUI thread only; the model must outlive it.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vandrel {

class BrowserModel;
class SecondaryLabel;
class BusyIndicator;

class BrowserStatusBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 30;

    explicit BrowserStatusBar(BrowserModel& model, QWidget* parent = nullptr);

    // "F folders, O objects", then " (more available)" when `more`, then " · N selected"
    // when `selected` is positive.
    static QString statusText(qsizetype folders, qsizetype objects, bool more, qsizetype selected);
    // The line for a search in `state` (not idle), then " · N selected" as above.
    static QString searchText(int state, qint64 keysSeen, qint64 found, double seconds,
                              qsizetype selected);
    // "4.2 s" below a minute, then as DisplayUnits::duration.
    static QString searchDuration(double seconds);

    // The number of selected keys, shown at the end of the text.
    void setSelectionCount(qsizetype count);
    QString text() const;
    // The error of the page that could not be fetched, empty when there is none.
    QString pageError() const;

private:
    void refresh();

    BrowserModel& model_;
    qsizetype selectionCount_ = 0;
    // The folder whose rows the model holds: until another folder's answer replaces them,
    // their counts are not shown under it.
    QString listedPrefix_;
    BusyIndicator* spinner_;
    SecondaryLabel* text_;
    QLabel* warningIcon_;
    QLabel* error_;
    QPushButton* loadMore_;
    QPushButton* stopSearch_;
};

}  // namespace vandrel
