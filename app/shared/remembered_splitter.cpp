/*
 * Restores a splitter from a preference, then saves it through a single-shot timer owned by the
 * splitter. Every handle move restarts the timer, so a drag is written once, 400 ms after the last
 * move.
 */
#include "shared/remembered_splitter.hpp"

#include <QSplitter>
#include <QTimer>

#include "settings/preferences.hpp"

namespace vandrel {

namespace {

constexpr int kSaveDelayMs = 400;

}  // namespace

void rememberSplitter(QSplitter* splitter, const char* key) {
    const QString name = QString::fromLatin1(key);
    const QByteArray stored = Preferences::value(name).toByteArray();
    // Nothing stored leaves the splitter's own sizes.
    if (!stored.isEmpty()) splitter->restoreState(stored);
    auto* save = new QTimer(splitter);
    save->setSingleShot(true);
    save->setInterval(kSaveDelayMs);
    QObject::connect(save, &QTimer::timeout, splitter,
                     [splitter, name] { Preferences::setValue(name, splitter->saveState()); });
    QObject::connect(splitter, &QSplitter::splitterMoved, save, qOverload<>(&QTimer::start));
}

}  // namespace vandrel
