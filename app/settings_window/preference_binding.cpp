/*
 * Keeps one table of bindings in table_. Each row is shown in its control, each control's change
 * signal stores that row, and PreferencesNotifier's changed signal shows every row with the
 * changed key again. showing_ is the shared guard: while a value is being shown, the change
 * signals it raises do not write back. A write goes through the row's own write function when
 * there is one, otherwise through Preferences::setValue.
 */
#include "settings_window/preference_binding.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "settings/preferences.hpp"

namespace vandrel {

namespace {

// Integer and floating types are compared as numbers by sameValue, not as text.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

// Whether a stored value (the store may hand back text for any type) is the item's value.
bool sameValue(const QVariant& item, const QVariant& stored) {
    // An unset key matches no item.
    if (!stored.isValid()) return false;
    if (item.typeId() == QMetaType::Bool) {
        const QString text = stored.toString().trimmed().toLower();
        // Stored text counts only as "true" or "false" after trimming and lowering: " True "
        // matches a true item, but the text "1" matches neither, although it would convert to
        // true.
        if (stored.typeId() != QMetaType::Bool && text != QLatin1String("true") &&
            text != QLatin1String("false"))
            return false;
        return stored.toBool() == item.toBool();
    }
    if (isNumber(item)) {
        bool ok = false;
        // Text that does not parse as a number, such as "abc", leaves ok false and matches
        // nothing.
        const double value = stored.toDouble(&ok);
        return ok && std::abs(value - item.toDouble()) < 1e-9;
    }
    return stored.toString() == item.toString();
}

}  // namespace

PreferenceBinder::PreferenceBinder(QList<PreferenceBinding> table, QWidget* owner)
    : QObject(owner), table_(std::move(table)) {
    // Shown before any signal is connected, so the first display cannot store anything.
    refresh();
    for (const PreferenceBinding& binding : std::as_const(table_)) {
        // Each row is copied into its lambda, so the lambda does not depend on table_'s storage.
        auto changed = [this, binding] {
            if (!showing_) store(binding);
        };
        // The casts rely on each control being the class its kind names.
        switch (binding.kind) {
            case PreferenceBinding::Kind::toggle:
                connect(static_cast<QCheckBox*>(binding.control), &QCheckBox::toggled, this,
                        changed);
                break;
            case PreferenceBinding::Kind::stepper:
                connect(static_cast<QSpinBox*>(binding.control), &QSpinBox::valueChanged, this,
                        changed);
                break;
            case PreferenceBinding::Kind::choice:
                connect(static_cast<QComboBox*>(binding.control), &QComboBox::currentIndexChanged,
                        this, changed);
                break;
        }
    }
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::changed, this,
            [this](const QString& key) {
                for (const PreferenceBinding& binding : std::as_const(table_)) {
                    if (binding.key == key) show(binding);
                }
            });
}

void PreferenceBinder::refresh() {
    for (const PreferenceBinding& binding : std::as_const(table_))
        show(binding);
}

QVariant PreferenceBinder::controlValue(const PreferenceBinding& binding) {
    switch (binding.kind) {
        case PreferenceBinding::Kind::toggle:
            return static_cast<QCheckBox*>(binding.control)->isChecked();
        case PreferenceBinding::Kind::stepper:
            return static_cast<QSpinBox*>(binding.control)->value();
        case PreferenceBinding::Kind::choice:
            return static_cast<QComboBox*>(binding.control)->currentData();
    }
    // Reached only for a kind outside the enum. The invalid value it returns makes store write
    // nothing.
    return {};
}

void PreferenceBinder::show(const PreferenceBinding& binding) {
    // Signals stay on, so controls that depend on this one (enabled states, notes) follow;
    // showing_ keeps the value from being written back.
    const bool wasShowing = showing_;
    showing_ = true;
    // A row's read function, when present, replaces the plain Preferences read.
    const QVariant stored = binding.read ? binding.read() : Preferences::value(binding.key);
    switch (binding.kind) {
        case PreferenceBinding::Kind::toggle:
            // An unset or unreadable value shows as unchecked.
            static_cast<QCheckBox*>(binding.control)->setChecked(stored.toBool());
            break;
        case PreferenceBinding::Kind::stepper: {
            bool ok = false;
            const double value = stored.toDouble(&ok);
            auto* spin = static_cast<QSpinBox*>(binding.control);
            // Out-of-range values show as the nearest limit, as their readers clamp them.
            if (ok && std::isfinite(value))
                spin->setValue(int(std::clamp<double>(value, spin->minimum(), spin->maximum())));
            break;
        }
        case PreferenceBinding::Kind::choice: {
            auto* combo = static_cast<QComboBox*>(binding.control);
            int index = -1;
            // The first matching item wins.
            for (int i = 0; i < combo->count() && index < 0; ++i) {
                if (sameValue(combo->itemData(i), stored)) index = i;
            }
            // A value none of the items offers shows no item rather than a wrong one.
            combo->setCurrentIndex(index);
            break;
        }
    }
    showing_ = wasShowing;
}

void PreferenceBinder::store(const PreferenceBinding& binding) {
    const QVariant value = controlValue(binding);
    // A combo box emptied or not yet filled has nothing to store.
    if (!value.isValid()) return;
    if (binding.write) {
        binding.write(value);
    } else {
        Preferences::setValue(binding.key, value);
    }
}

}  // namespace vandrel
