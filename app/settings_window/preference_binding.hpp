// Binds settings controls to preference keys through one table: each row names a key, the
// control that shows it and the kind of control. The binder shows every key's value in its
// control, writes each change of a control to the store at once (there is no Apply), and
// follows writes made elsewhere (PreferencesNotifier), so two views of a key agree.
//
// GUI thread only. The binder is a child of the widget it is created for and lives as long
// as it; the controls must live at least as long.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace vandrel {

struct PreferenceBinding {
    enum class Kind {
        toggle,   // QCheckBox: a Boolean
        stepper,  // QSpinBox: a whole number within the spin box's range
        choice,   // QComboBox: the current item's data is the stored value
    };

    QString key;
    QWidget* control;
    Kind kind;
    // For keys that need more than a plain read or write (the language, the appearance, the
    // updater's flag): what the control shows, and what a change of the control does. Either
    // may be left empty for the plain Preferences read or write.
    std::function<QVariant()> read = {};
    std::function<void(const QVariant&)> write = {};
};

class PreferenceBinder : public QObject {
    Q_OBJECT

public:
    // Shows each key in its control and starts writing and following.
    PreferenceBinder(QList<PreferenceBinding> table, QWidget* owner);

    // Reads every key again into its control, without writing anything back.
    void refresh();

    // The value a control of `kind` shows, as it would be written.
    static QVariant controlValue(const PreferenceBinding& binding);

private:
    void show(const PreferenceBinding& binding);
    void store(const PreferenceBinding& binding);

    QList<PreferenceBinding> table_;
    bool showing_ = false;
};

}  // namespace vandrel
