// The desktop notification at the end of a batch of transfers, over
// org.freedesktop.Notifications on the session bus.
//
// Nothing is shown when the preference notifyWhenDone is off or while one of the
// application's windows has the focus: a user looking at a window sees the transfers there.
// Posting is best effort and never waits: a missing or failing notification service leaves
// no trace.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace vandrel {

class Notifier {
    Q_DECLARE_TR_FUNCTIONS(Notifier)

public:
    Notifier() = delete;

    // `count` uploads finished, `failed` did not (failed or cancelled); `copied`: their links
    // went to the clipboard.
    static void uploadFinished(int count, int failed, bool copied);
    static void downloadFinished(int count, int failed);

private:
    static void post(const QString& title, const QString& body);
    static bool applicationIsFrontmost();
};

}  // namespace vandrel
