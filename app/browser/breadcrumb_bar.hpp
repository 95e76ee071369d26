// The path from the bucket to the folder shown, above the browser's table: one flat button
// per crumb (the bucket's icon first, folders after, the current folder in bold) with
// chevrons between them. Pressing a crumb opens its folder. A long path scrolls sideways
// (wheel or drag of the content, no scroll bars) and always shows its end after a change.
// GUI thread only; the model must outlive the bar.
#pragma once

#include <QList>
#include <QScrollArea>

class QHBoxLayout;
class QToolButton;

namespace vandrel {

class BrowserModel;

class BreadcrumbBar : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int height = 34;

    explicit BreadcrumbBar(BrowserModel& model, QWidget* parent = nullptr);

    // The crumb buttons, bucket first (objectName "crumb0", "crumb1", …).
    const QList<QToolButton*>& crumbs() const { return crumbs_; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void scrollToEnd();

    BrowserModel& model_;
    QWidget* row_;
    QHBoxLayout* layout_;
    QList<QToolButton*> crumbs_;
};

}  // namespace vandrel
