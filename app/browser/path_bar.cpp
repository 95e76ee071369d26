/*
 * A stacked layout switches the bar between the breadcrumbs and a line edit. startEditing() fills
 * the field from the model. The field's event filter turns Esc and focus loss back into the
 * crumbs. Return takes the text, restores the crumbs and then emits the text.
 */
#include "browser/path_bar.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedLayout>

#include "browser/breadcrumb_bar.hpp"
#include "browser/browser_model.hpp"

namespace vandrel {

PathBar::PathBar(BrowserModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      pages_(new QStackedLayout(this)),
      crumbs_(new BreadcrumbBar(model, this)),
      field_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("pathBar"));
    field_->setObjectName(QStringLiteral("pathField"));
    field_->setPlaceholderText(tr("Folder or key, as photos/2024/ or r2://bucket/key"));
    field_->setAccessibleName(tr("Go to Folder"));
    field_->setClearButtonEnabled(true);
    // The filter below sees the field's key, shortcut and focus events before the field itself
    // does.
    field_->installEventFilter(this);
    pages_->addWidget(crumbs_);
    pages_->addWidget(field_);
    setFixedHeight(BreadcrumbBar::height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        const QString text = field_->text();
        // The text is read first, and the crumbs are back before goToRequested, so a handler finds
        // the bar at rest.
        stopEditing();
        emit goToRequested(text);
    });
}

bool PathBar::isEditing() const {
    return pages_->currentWidget() == field_;
}

void PathBar::startEditing() {
    // The bucket's name leads, as the crumbs read, and GoToTarget::parse strips it again. At the
    // root of bucket "b" the field reads "b/".
    field_->setText(model_.bucket() + QLatin1Char('/') + model_.prefix());
    pages_->setCurrentWidget(field_);
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void PathBar::stopEditing() {
    // Return, Esc and focus loss can follow one another, so repeated calls do nothing.
    if (!isEditing()) return;
    pages_->setCurrentWidget(crumbs_);
}

bool PathBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            stopEditing();
            emit editingCancelled();
            // Returning true swallows Esc, so the field never handles it.
            return true;
        }
        // Esc must reach the field rather than close a dialog or trigger a shortcut.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::FocusOut && isEditing()) {
            // Leaving the field (a click elsewhere) is giving up, as in a file manager.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus moving to a popup, such as the field's context menu, keeps editing going.
            if (reason != Qt::PopupFocusReason) stopEditing();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vandrel
