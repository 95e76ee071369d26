/*
 * Builds the Transfers tab as a SettingsForm with four sections (After Uploading, Downloads,
 * Performance, Speed) and hands every control to one PreferenceBinder, which ties each control to
 * its preference key. The link-format picker and the two speed-limit steppers are enabled only
 * while their checkbox is on. Each gets a toggled connection made before the binder, plus one
 * setEnabled call afterwards that matches the checkbox's state at that point. The part-size picker
 * lists Preferences::partSizes. Through a PreferencesNotifier connection made ahead of the binder,
 * it also gains an item for any size in use that the list lacks.
 */
#include "settings_window/transfers_pane.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "settings/link_format.hpp"
#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings_window/preference_binding.hpp"
#include "settings_window/settings_form.hpp"

namespace vandrel {

namespace {

// Makes a checkbox whose objectName is `name`, so each control in the pane can be found by that
// name.
QCheckBox* toggle(const char* name, const QString& text) {
    auto* check = new QCheckBox(text);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

// The part size uploads use, in MiB (the stored one, raised to the smallest allowed).
int partSizeInUse() {
    // The stored size is in bytes, and integer division rounds it down to whole MiB: 12 MiB plus
    // one byte reads as 12. The clamp keeps the cast to int from overflowing on a huge stored
    // value.
    const qint64 mebibytes = Preferences::transferOptions().partSize / (1024 * 1024);
    return int(std::min<qint64>(mebibytes, std::numeric_limits<int>::max()));
}

// Makes a spin box bounded to [minimum, maximum] that steps by one, with acceleration off so a
// held arrow moves at an even pace.
QSpinBox* stepper(const char* name, int minimum, int maximum) {
    auto* spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setSingleStep(1);
    spin->setAccelerated(false);
    return spin;
}

}  // namespace

TransfersPane::TransfersPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("transfersPane"));
    auto* form = new SettingsForm(this);
    auto* layout = new QVBoxLayout(this);
    // The form fills the pane edge to edge, adding no margin of its own.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    QFormLayout* uploads =
        form->addSection(QStringLiteral("afterUploadingSection"), tr("After Uploading"));
    QCheckBox* copyLink = toggle("copyLinkToggle", tr("Copy the link to the clipboard"));
    SettingsForm::addField(uploads, copyLink);
    auto* linkFormat = new QComboBox;
    linkFormat->setObjectName(QStringLiteral("linkFormatPicker"));
    // Each item's data is the format's raw value, the same form the linkFormat entry in the binder
    // returns.
    for (auto value : LinkFormat::allCases) {
        const LinkFormat format(value);
        // Every case other than url gets the Markdown label.
        linkFormat->addItem(format == LinkFormat::url ? tr("URL") : tr("Markdown"),
                            format.rawValue());
    }
    uploads->addRow(tr("Link format"), linkFormat);
    QCheckBox* notify = toggle("notifyToggle", tr("Notify when transfers finish"));
    SettingsForm::addField(uploads, notify);
    QCheckBox* removeFinished =
        toggle("removeFinishedToggle", tr("Remove finished transfers from the list"));
    SettingsForm::addField(uploads, removeFinished);

    QFormLayout* downloads = form->addSection(QStringLiteral("downloadsSection"), tr("Downloads"));
    auto* saveTo = new QComboBox;
    saveTo->setObjectName(QStringLiteral("saveToPicker"));
    // The item data is the boolean stored under askDownloadLocation: true means ask each time,
    // false means the Downloads folder.
    saveTo->addItem(tr("Ask each time"), true);
    saveTo->addItem(tr("Downloads folder"), false);
    downloads->addRow(tr("Save to"), saveTo);
    QCheckBox* reveal =
        toggle("revealDownloadsToggle", tr("Show in the file manager when finished"));
    SettingsForm::addField(downloads, reveal);

    QFormLayout* performance =
        form->addSection(QStringLiteral("performanceSection"), tr("Performance"));
    QSpinBox* files = stepper("maxTransfersStepper", 1, 6);
    performance->addRow(tr("Files at a time:"), files);
    QSpinBox* parts = stepper("partConcurrencyStepper", 1, 8);
    performance->addRow(tr("Parts per file at a time:"), parts);
    auto* partSize = new QComboBox;
    partSize->setObjectName(QStringLiteral("partSizePicker"));
    // Each item's data is the size in MiB, the unit partSizeInUse returns.
    for (int mebibytes : Preferences::partSizes)
        partSize->addItem(tr("%1 MB").arg(mebibytes), mebibytes);
    // A part size set outside this list (by hand, or by another version) is the one used:
    // it gets an item of its own, in order, so the picker shows it rather than nothing.
    auto offerPartSizeInUse = [partSize] {
        const int inUse = partSizeInUse();
        // The items stay in ascending order, because the scan stops at the first item whose data
        // is not below the size in use. Example: with items 8, 16 and 32 and a size of 20 in use,
        // `at` stops at 2, so 20 goes between 16 and 32.
        if (partSize->findData(inUse) >= 0) return;
        int at = 0;
        while (at < partSize->count() && partSize->itemData(at).toInt() < inUse)
            ++at;
        partSize->insertItem(at, tr("%1 MB").arg(inUse), inUse);
    };
    // Run once here, before the binder is built, so the initial size already has an item to
    // select.
    offerPartSizeInUse();
    // Before the binder below hears of a change, so the item is there when it shows it.
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::changed, partSize,
            [offerPartSizeInUse](const QString& key) {
                // Other keys leave the list alone. An item added this way stays even after the
                // size returns to one from the list.
                if (key == PreferenceKey::partSizeMiB) offerPartSizeInUse();
            });
    performance->addRow(tr("Part size"), partSize);
    form->addNote(performance, QStringLiteral("partSizeNote"),
                  tr("Files larger than two parts upload in parts. Smaller parts recover faster "
                     "from errors; larger parts make fewer requests."));

    QFormLayout* speed = form->addSection(QStringLiteral("speedSection"), tr("Speed"));
    QCheckBox* limitUpload = toggle("limitUploadToggle", tr("Limit upload speed"));
    QSpinBox* uploadLimit = stepper("uploadLimitStepper", 1, 1000);
    uploadLimit->setSuffix(tr(" MB/s"));
    // The checkbox serves as the row's label and the stepper as its field.
    speed->addRow(limitUpload, uploadLimit);
    QCheckBox* limitDownload = toggle("limitDownloadToggle", tr("Limit download speed"));
    QSpinBox* downloadLimit = stepper("downloadLimitStepper", 1, 1000);
    downloadLimit->setSuffix(tr(" MB/s"));
    speed->addRow(limitDownload, downloadLimit);
    form->addNote(speed, QStringLiteral("speedNote"),
                  tr("Shared by all transfers in flight; a change applies at once."));

    using Kind = PreferenceBinding::Kind;
    // The link format matters only while the link is copied.
    connect(copyLink, &QCheckBox::toggled, linkFormat, &QWidget::setEnabled);
    // The binder is parented to the pane, which deletes it. The linkFormat and partSizeMiB entries
    // carry a function that returns the value currently in effect (LinkFormat::current and
    // partSizeInUse) for the picker to match.
    new PreferenceBinder(
        {
            {PreferenceKey::copyLinkAfterUpload, copyLink, Kind::toggle},
            {PreferenceKey::linkFormat, linkFormat, Kind::choice,
             [] { return QVariant(LinkFormat::current().rawValue()); }},
            {PreferenceKey::notifyWhenDone, notify, Kind::toggle},
            {PreferenceKey::removeFinishedTransfers, removeFinished, Kind::toggle},
            {PreferenceKey::askDownloadLocation, saveTo, Kind::choice},
            {PreferenceKey::revealDownloads, reveal, Kind::toggle},
            {PreferenceKey::maxTransfers, files, Kind::stepper},
            {PreferenceKey::partConcurrency, parts, Kind::stepper},
            {PreferenceKey::partSizeMiB, partSize, Kind::choice,
             [] { return QVariant(partSizeInUse()); }},
            {PreferenceKey::limitUploadSpeed, limitUpload, Kind::toggle},
            {PreferenceKey::uploadSpeedLimit, uploadLimit, Kind::stepper},
            {PreferenceKey::limitDownloadSpeed, limitDownload, Kind::toggle},
            {PreferenceKey::downloadSpeedLimit, downloadLimit, Kind::stepper},
        },
        this);
    // toggled fires only on a change, so the checkbox's state at this point needs this call of its
    // own.
    linkFormat->setEnabled(copyLink->isChecked());
    // A limit's value matters only while the limit is on.
    connect(limitUpload, &QCheckBox::toggled, uploadLimit, &QWidget::setEnabled);
    connect(limitDownload, &QCheckBox::toggled, downloadLimit, &QWidget::setEnabled);
    // Same as for the link format: each stepper starts out matching its checkbox.
    uploadLimit->setEnabled(limitUpload->isChecked());
    downloadLimit->setEnabled(limitDownload->isChecked());
}

}  // namespace vandrel
