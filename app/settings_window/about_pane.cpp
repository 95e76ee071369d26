/*
 * Builds the About pane inside a SettingsForm as three sections: an identity header, the update
 * controls, and the website link. The automatic-check toggle is bound to automaticUpdateChecks
 * through a PreferenceBinder whose getter and setter go through the Updater. The last-checked
 * label is refreshed at construction, whenever the pane is shown, and on two Updater signals. The
 * pane holds the Updater by reference and connects to its signals.
 */
#include "settings_window/about_pane.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/preference_keys.hpp"
#include "settings_window/link_row.hpp"
#include "settings_window/preference_binding.hpp"
#include "settings_window/settings_form.hpp"
#include "shared/secondary_label.hpp"
#include "shared/themed_icon.hpp"
#include "updates/app_info.hpp"
#include "updates/updater.hpp"

namespace vandrel {

namespace {

constexpr int kIconSize = 72;

}  // namespace

// The second constructor takes the facts explicitly; this one fills them from AppInfo.
AboutFacts AboutFacts::current() {
    return {AppInfo::version(), AppInfo::build(), AppInfo::website()};
}

AboutPane::AboutPane(Updater& updater, QWidget* parent)
    : AboutPane(updater, AboutFacts::current(), parent) {}

AboutPane::AboutPane(Updater& updater, const AboutFacts& facts, QWidget* parent)
    : QWidget(parent), updater_(updater) {
    setObjectName(QStringLiteral("aboutPane"));
    auto* form = new SettingsForm(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    // The application.
    QFormLayout* identity = form->addSection(QStringLiteral("identitySection"));
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("applicationIcon"));
    // The pixmap is requested at 72 × 72 and the label is fixed to the same size, so the icon
    // neither scales nor shifts.
    icon->setPixmap(themedIcon(QStringLiteral("vandrel")).pixmap(kIconSize, kIconSize));
    icon->setFixedSize(kIconSize, kIconSize);
    auto* name = new QLabel(QStringLiteral("Vandrel"));
    name->setObjectName(QStringLiteral("applicationName"));
    QFont nameFont = name->font();
    // Example: a 10 pt label font becomes 13 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    auto* version = new SecondaryLabel(versionText(facts));
    version->setObjectName(QStringLiteral("versionLabel"));
    // Selectable, so the version and build can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* description = new SecondaryLabel(
        tr("A desktop client for Cloudflare R2 object storage. Free software under the GNU "
           "General Public License, version 3 or later."));
    description->setObjectName(QStringLiteral("descriptionLabel"));
    description->setCaption(true);
    description->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addWidget(description);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 4, 0, 4);
    header->setSpacing(16);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addLayout(texts, 1);
    // addRow() with a layout spans the whole row, so the header does not use the label column.
    identity->addRow(header);

    // Updates.
    QFormLayout* updates = form->addSection(QStringLiteral("updatesSection"), tr("Updates"));
    auto* automatic = new QCheckBox(tr("Check for updates automatically"));
    automatic->setObjectName(QStringLiteral("automaticChecksToggle"));
    updates->addRow(automatic);
    // Without a feed nothing would ever be checked: the switch says so instead of lying.
    const bool hasFeed = !updater_.feed().isEmpty();
    // The binder's getter also shows the toggle as off in this case.
    automatic->setEnabled(hasFeed);
    if (!hasFeed) {
        form->addNote(updates, QStringLiteral("noUpdateFeedNote"),
                      tr("This build has no update feed. Updates come from where you got "
                         "Vandrel, such as your distribution's packages."));
    }
    auto* lastCheckedTitle = new QLabel(tr("Last checked"));
    lastChecked_ = new SecondaryLabel;
    lastChecked_->setObjectName(QStringLiteral("lastCheckedLabel"));
    lastChecked_->setCaption(true);
    auto* lastCheckedColumn = new QVBoxLayout;
    lastCheckedColumn->setSpacing(2);
    lastCheckedColumn->addWidget(lastCheckedTitle);
    lastCheckedColumn->addWidget(lastChecked_);
    checkNow_ = new QPushButton(tr("Check Now"));
    checkNow_->setObjectName(QStringLiteral("checkNowButton"));
    auto* lastCheckedRow = new QHBoxLayout;
    lastCheckedRow->addLayout(lastCheckedColumn, 1);
    lastCheckedRow->addWidget(checkNow_, 0, Qt::AlignVCenter);
    updates->addRow(lastCheckedRow);

    // Links.
    QFormLayout* links = form->addSection(QStringLiteral("linksSection"), tr("Links"));
    auto* website = new LinkRow(tr("Website"), QStringLiteral("globe"), facts.website);
    website->setObjectName(QStringLiteral("websiteLink"));
    links->addRow(website);

    // Parented to the pane. The getter reports off whenever there is no feed, whatever the Updater
    // says, and the setter hands the new state to the Updater instead of writing the key itself.
    new PreferenceBinder(
        {{PreferenceKey::automaticUpdateChecks, automatic, PreferenceBinding::Kind::toggle,
          [hasFeed] { return QVariant(hasFeed && Updater::automaticallyChecksForUpdates()); },
          [this](const QVariant& on) { updater_.setAutomaticallyChecksForUpdates(on.toBool()); }}},
        this);
    // Passes the pane's top-level window to checkForUpdates().
    connect(checkNow_, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(window()); });
    // The initial state is set here, and the connection below keeps the button in step with the
    // Updater from then on.
    checkNow_->setEnabled(updater_.canCheckForUpdates());
    connect(&updater_, &Updater::canCheckForUpdatesChanged, checkNow_, &QWidget::setEnabled);
    // Any check that ends may have read the feed: show its time at once.
    connect(&updater_, &Updater::lastUpdateCheckDateChanged, this, &AboutPane::updateLastChecked);
    // Also refreshes when a check ends without changing the date.
    connect(&updater_, &Updater::checkFinished, this, &AboutPane::updateLastChecked);
    updateLastChecked();
}

QString AboutPane::versionText(const AboutFacts& facts) {
    // The version fills %1 and the build fills %2, after translation.
    return tr("Version %1 (%2)").arg(facts.version, facts.build);
}

QString AboutPane::lastCheckedText() {
    const std::optional<QDateTime> last = Updater::lastUpdateCheckDate();
    if (!last) return tr("Never");
    // The stored date is UTC; it is shown in local time, formatted by the process's default
    // locale.
    const QDateTime local = last->toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

void AboutPane::showEvent(QShowEvent* event) {
    // Rereads the stored date every time the pane is shown, in addition to the signal-driven
    // refreshes.
    QWidget::showEvent(event);
    updateLastChecked();
}

void AboutPane::updateLastChecked() {
    lastChecked_->setText(lastCheckedText());
}

}  // namespace vandrel
