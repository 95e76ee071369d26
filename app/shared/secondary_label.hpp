// A plain-text label in the palette's secondary (placeholder) colour, optionally at caption
// size, that follows palette changes (a switch between light and dark).
#pragma once

#include <QLabel>

namespace vandrel {

class SecondaryLabel : public QLabel {
    Q_OBJECT

public:
    explicit SecondaryLabel(const QString& text = {}, QWidget* parent = nullptr);

    // About 85 % of the application font.
    void setCaption(bool caption);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColor();

    bool updating_ = false;
};

}  // namespace vandrel
