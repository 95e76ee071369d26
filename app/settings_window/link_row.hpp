// A row that opens a web address in the user's browser: an icon and a title, a gap, and a
// small arrow pointing out of the window. Drawn like a plain row (not in the link colour);
// the whole row is clickable. GUI thread only.
#pragma once

#include <QPushButton>
#include <QUrl>

namespace vandrel {

class LinkRow : public QPushButton {
    Q_OBJECT

public:
    // `icon` is a freedesktop icon name.
    LinkRow(const QString& title, const QString& icon, const QUrl& url, QWidget* parent = nullptr);

    QUrl url() const { return url_; }

private:
    QUrl url_;
};

}  // namespace vandrel
