/*
 * Joins a preview pane and a preview controller to a BrowserView. The object is a child of the
 * view's preview column, so of() finds it as that column's direct child and attach() hands back
 * the existing one instead of making a second. The pane follows the view's selection and sends its
 * requests back to the view, while the view's preview commands go to the controller.
 */
#include "preview/browser_preview.hpp"

#include "browser/browser_view.hpp"
#include "browser/drop_area.hpp"
#include "preview/preview_controller.hpp"
#include "preview/preview_overlay.hpp"
#include "preview/preview_pane.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"

namespace vandrel {

BrowserPreview* BrowserPreview::attach(BrowserView& view) {
    // Calling attach() again returns the same object, so a view never gets two panes or overlays.
    if (BrowserPreview* existing = of(view)) return existing;
    return new BrowserPreview(view);
}

PreviewPane* BrowserPreview::pane() const {
    return pane_;
}

BrowserPreview* BrowserPreview::of(const BrowserView& view) {
    return view.previewColumn()->findChild<BrowserPreview*>(QString(), Qt::FindDirectChildrenOnly);
}

BrowserPreview::BrowserPreview(BrowserView& view)
    : QObject(view.previewColumn()),
      pane_(new PreviewPane(view.model())),
      controller_(new PreviewController(view.model(), &view, this)) {
    setObjectName(QStringLiteral("browserPreview"));
    view.setPreviewPane(pane_);
    new PreviewOverlay(*controller_, view.dropArea());

    BrowserView* shown = &view;
    pane_->setSelection(view.selectedEntries());
    // pane_ is a QPointer; the check skips the update once the pane has been destroyed.
    connect(&view, &BrowserView::selectionChanged, pane_, [this, shown] {
        if (pane_) pane_->setSelection(shown->selectedEntries());
    });
    connect(pane_, &PreviewPane::previewRequested, &view, &BrowserView::preview);
    connect(pane_, &PreviewPane::copyLinkRequested, &view, [shown](const Entry& entry) {
        // The expiry is read from the preferences at each request, so a changed setting applies to
        // the next copied link.
        shown->copyLink(entry, Preferences::doubleValue(PreferenceKey::linkExpirySeconds));
    });
    connect(&view, &BrowserView::previewRequested, controller_, &PreviewController::preview);
    connect(&view, &BrowserView::previewToggleRequested, controller_, &PreviewController::toggle);
}

}  // namespace vandrel
