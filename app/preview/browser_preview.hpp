// The preview of a bucket browser: the pane in its preview column that follows the selection,
// and the preview command (Space, Return on a file, "Preview") with its window and its
// "Preparing preview…" overlay. The browser only holds the column and asks for previews; this
// joins them to it, so the preview depends on the browser and never the other way round.
//
// Lives in the view's preview column and goes with it, before the view's model. GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

namespace vandrel {

class BrowserView;
class PreviewController;
class PreviewPane;

class BrowserPreview : public QObject {
    Q_OBJECT

public:
    // Gives `view` its preview pane and preview command; once per view.
    static BrowserPreview* attach(BrowserView& view);
    // The preview attached to `view`, if any.
    static BrowserPreview* of(const BrowserView& view);

    // The pane in the preview column (null once the column holds another widget).
    PreviewPane* pane() const;
    PreviewController* controller() const { return controller_; }

private:
    explicit BrowserPreview(BrowserView& view);

    QPointer<PreviewPane> pane_;
    PreviewController* controller_;
};

}  // namespace vandrel
