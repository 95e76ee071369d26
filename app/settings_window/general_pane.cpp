/*
 * Builds the General tab inside a SettingsForm with look, network, links and safety sections, then
 * hands every control to one PreferenceBinder that shows the stored values and writes each change
 * at once. The language and appearance rows use their own read and write functions, and the other
 * rows use plain Preferences reads and writes. The restart note depends on the picker's language
 * compared with startedWith_, and it is checked again on each index change of the picker.
 */
#include "settings_window/general_pane.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "kestovar/models.hpp"
#include "settings/app_appearance.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings_window/preference_binding.hpp"
#include "settings_window/settings_form.hpp"
#include "shared/application_look.hpp"
#include "shared/secondary_label.hpp"

namespace vandrel {

GeneralPane::GeneralPane(AppLanguage startedWith, QWidget* parent)
    : QWidget(parent), startedWith_(startedWith), language_(new QComboBox) {
    setObjectName(QStringLiteral("generalPane"));
    auto* form = new SettingsForm(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    // Language and appearance.
    QFormLayout* look = form->addSection(QStringLiteral("lookSection"));
    language_->setObjectName(QStringLiteral("languagePicker"));
    // Each item's data is the language's raw value, which language() parses back and which the
    // binder matches as text against the value its read function returns.
    for (auto value : AppLanguage::allCases) {
        const AppLanguage choice(value);
        // Each language by its own name; only "System" is translated.
        QString title;
        switch (choice) {
            case AppLanguage::system:
                title = tr("System");
                break;
            case AppLanguage::english:
                title = QStringLiteral("English");
                break;
            case AppLanguage::chinese:
                title = QString::fromUtf8("简体中文");
                break;
        }
        // The title is shown, but only the raw value is stored and compared.
        language_->addItem(title, choice.rawValue());
    }
    look->addRow(tr("Language"), language_);
    auto* appearance = new QComboBox;
    appearance->setObjectName(QStringLiteral("appearancePicker"));
    for (auto value : AppAppearance::allCases)
        appearance->addItem(AppAppearance(value).title(), AppAppearance(value).rawValue());
    look->addRow(tr("Appearance"), appearance);
    restartNote_ = form->addNote(look, QStringLiteral("restartNote"),
                                 tr("Takes effect the next time Vandrel opens."));

    // Network.
    QFormLayout* network = form->addSection(QStringLiteral("networkSection"), tr("Network"));
    auto* proxy = new QCheckBox(tr("Use system proxy"));
    proxy->setObjectName(QStringLiteral("useSystemProxyToggle"));
    SettingsForm::addField(network, proxy);
    form->addNote(network, QStringLiteral("proxyNote"),
                  tr("Off connects to R2 directly, which is usually faster for large uploads. A "
                     "VPN or a proxy app in enhanced (TUN) mode still carries the traffic; add a "
                     "DIRECT rule for %1 there.")
                      .arg(QString::fromUtf8(kestovar::kBaseDomain.data(),
                                             qsizetype(kestovar::kBaseDomain.size()))));

    // Links.
    QFormLayout* links = form->addSection(QStringLiteral("linksSection"), tr("Links"));
    auto* expiry = new QComboBox;
    expiry->setObjectName(QStringLiteral("linkExpiryPicker"));
    // Item data stays a double, so the binder matches the stored value numerically: a stored
    // "3600" as text still selects the 3600-second item.
    for (double seconds : Preferences::linkExpiries)
        expiry->addItem(Preferences::expiryName(seconds), seconds);
    links->addRow(tr("Signed links expire after"), expiry);
    form->addNote(links, QStringLiteral("linksNote"),
                  tr("Buckets with a public domain get permanent links instead. Set one from the "
                     "bucket's menu in the sidebar."));

    // Safety.
    QFormLayout* safety = form->addSection(QStringLiteral("safetySection"), tr("Safety"));
    auto* confirmDelete = new QCheckBox(tr("Confirm before deleting"));
    confirmDelete->setObjectName(QStringLiteral("confirmDeleteToggle"));
    SettingsForm::addField(safety, confirmDelete);

    using Kind = PreferenceBinding::Kind;
    // Parented to this pane, which owns it; no pointer is kept. Its constructor at once sets every
    // control to the stored value.
    new PreferenceBinder(
        {
            {PreferenceKey::appleLanguages, language_, Kind::choice,
             [] { return QVariant(AppLanguage::current().rawValue()); },
             [](const QVariant& raw) {
                 // A raw value that is not a known language changes nothing.
                 if (auto chosen = AppLanguage::fromRawValue(raw.toString())) chosen->apply();
             }},
            {PreferenceKey::appearance, appearance, Kind::choice,
             [] { return QVariant(AppAppearance::current().rawValue()); },
             [](const QVariant& raw) {
                 auto chosen = AppAppearance::fromRawValue(raw.toString());
                 if (!chosen) return;
                 // A custom write replaces the binder's plain store, so the key is saved here
                 // before the look is applied.
                 Preferences::setValue(PreferenceKey::appearance, chosen->rawValue());
                 applyAppearance(*chosen);
             }},
            {PreferenceKey::useSystemProxy, proxy, Kind::toggle},
            {PreferenceKey::linkExpirySeconds, expiry, Kind::choice},
            {PreferenceKey::confirmDelete, confirmDelete, Kind::toggle},
        },
        this);
    // Connected after the binder has already set the picker's index, so that first change was not
    // seen here. The call below brings the note into line with it.
    connect(language_, &QComboBox::currentIndexChanged, this, &GeneralPane::updateRestartNote);
    updateRestartNote();
}

AppLanguage GeneralPane::language() const {
    // Falls back to System when the current data does not parse as a language, for example when no
    // item is selected.
    return AppLanguage::fromRawValue(language_->currentData().toString())
        .value_or(AppLanguage::system);
}

bool GeneralPane::restartNoteShown() const {
    return !restartNote_->isHidden();
}

void GeneralPane::updateRestartNote() {
    // Compared with the language in use, not the stored one: the picker stores its choice at
    // once, so the stored language always equals the picker's.
    restartNote_->setHidden(language() == startedWith_);
}

}  // namespace vandrel
