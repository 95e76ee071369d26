// The preview column at the right of the browser: "No Selection" when nothing is selected, a
// summary of several rows, or the preview of one (PreviewSingle) with its contents loaded by a
// PreviewLoader.
//
// The browser view builds one pane per BrowserModel (which must outlive it), calls
// setSelection() whenever its selection changes, and connects the two requests to its own
// preview and copy-link commands. The pane follows the selection after a short pause (so that
// running through rows with the arrow keys fetches nothing on the way), and does nothing while
// hidden: a selection made meanwhile is shown when the pane appears. A change of selection
// stops the running load at once; its outcome is never shown. GUI thread only.
#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "browser/entry.hpp"
#include "preview/preview_content.hpp"

class QStackedWidget;

namespace vandrel {

class BrowserModel;
class EmptyState;
class PreviewLoader;
class PreviewSingle;
class PreviewSummary;

class PreviewPane : public QWidget {
    Q_OBJECT

public:
    // How long the pane waits after a change of selection before following it.
    static constexpr int kFollowDelayMs = 200;

    explicit PreviewPane(BrowserModel& model, QWidget* parent = nullptr);

    // The selected rows, in model order: none, one, or several.
    void setSelection(const QList<Entry>& entries);
    // The selection shown (after the pause), not the one last given.
    const QList<Entry>& shownSelection() const { return shown_; }
    // A single row's preview is being loaded.
    bool isLoading() const;
    PreviewSingle* single() const { return single_; }

    QSize sizeHint() const override;

signals:
    // "Preview" was pressed for the object shown.
    void previewRequested(const vandrel::Entry& entry);
    // "Copy Link" was pressed for the object shown.
    void copyLinkRequested(const vandrel::Entry& entry);
    // The preview of the single row shown has been decided (tests and screenshots wait on it).
    void contentShown(const vandrel::PreviewContent& content);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    PreviewLoader* loader_;
    QStackedWidget* pages_;
    EmptyState* none_;
    PreviewSummary* summary_;
    PreviewSingle* single_;
    QTimer followTimer_;
    QList<Entry> pending_;
    QList<Entry> shown_;
    std::optional<Entry> loadedEntry_;  // the single row whose content is shown or loading
    bool complete_ = false;             // its content has been shown
};

}  // namespace vandrel
