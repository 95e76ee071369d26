// The Transfers tab of the settings window: what happens after uploads (copying the link and
// its format, the notification, removing finished rows), downloads (where to save, showing
// them in the file manager), and performance (files at a time 1–6, parts per file at a time
// 1–8, the part size). Every control writes its preference at once. GUI thread only.
#pragma once

#include <QWidget>

namespace vandrel {

class TransfersPane : public QWidget {
    Q_OBJECT

public:
    explicit TransfersPane(QWidget* parent = nullptr);
};

}  // namespace vandrel
