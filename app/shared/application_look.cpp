#include "shared/application_look.hpp"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

#include "shared/selected_icon_style.hpp"

namespace vandrel {

void applyAppearance(AppAppearance appearance) {
    // The style the platform chose, remembered before the first change.
    static const QString platformStyle = QApplication::style()->name();
    const QString wanted =
        appearance == AppAppearance::system ? platformStyle : QStringLiteral("fusion");
    auto* current = dynamic_cast<SelectedIconStyle*>(QApplication::style());
    if (!current || current->baseStyle()->name().compare(wanted, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(wanted)) {
            QApplication::setStyle(new SelectedIconStyle(style));
        }
    }
    appearance.apply();
    // A session without an icon theme (offscreen, minimal desktops) gets Breeze in the
    // variant that suits the palette; the bundled icons cover what it lacks.
    static const bool themeless =
        QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor");
    if (themeless) {
        const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        QIcon::setThemeName(dark ? QStringLiteral("breeze-dark") : QStringLiteral("breeze"));
    }
}

void installTranslation(AppLanguage language) {
    const QLocale locale = language.locale();
    if (language != AppLanguage::system) QLocale::setDefault(locale);
    // Kept for the life of the process.
    static QTranslator* own = nullptr;
    static QTranslator* qt = nullptr;
    for (QTranslator* old : {own, qt}) {
        if (old) QCoreApplication::removeTranslator(old);
    }
    own = new QTranslator(qApp);
    // A language without a catalogue shows the English source texts, so it takes the English
    // plural forms with them.
    if (own->load(locale, QStringLiteral("vandrel"), QStringLiteral("_"),
                  QStringLiteral(":/i18n")) ||
        own->load(QStringLiteral(":/i18n/vandrel_en.qm"))) {
        QCoreApplication::installTranslator(own);
    }
    qt = new QTranslator(qApp);
    if (!own->isEmpty() && qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    }
}

}  // namespace vandrel
