// A short message at the bottom centre of its parent ("Link copied", "Deleted 3 objects"):
// it slides up and fades in, stays `duration`, and fades out. It never takes clicks.
//
// Each show() is a toast of its own: a newer one replaces the older at once, and only the
// newest one's timer hides it, so a second toast lasts its full time even when it has the
// same text as the first. GUI thread only.
#pragma once

#include <QLabel>
#include <QPointer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace vandrel {

class Toast : public QLabel {
    Q_OBJECT

public:
    static constexpr int durationMs = 1800;
    static constexpr int bottomMargin = 44;

    // Floats over `parent`, following its size.
    explicit Toast(QWidget* parent);

    void show(const QString& message);
    // The message shown, empty when none is.
    QString message() const { return shown_ ? text() : QString(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(int lift = 0);
    void dismiss(quint64 serial);

    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
    quint64 serial_ = 0;
    bool shown_ = false;
};

}  // namespace vandrel
