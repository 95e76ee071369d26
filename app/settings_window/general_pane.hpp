// The General tab of the settings window: language (with a note while the choice differs
// from the language Vandrel started with), appearance (applied at once), the system proxy,
// the lifetime of signed links and the delete confirmation. Every control writes its
// preference at once. GUI thread only.
#pragma once

#include <QWidget>

#include "settings/app_language.hpp"

class QComboBox;

namespace vandrel {

class SecondaryLabel;

class GeneralPane : public QWidget {
    Q_OBJECT

public:
    // `startedWith` is the language whose translation the running application loaded.
    explicit GeneralPane(AppLanguage startedWith, QWidget* parent = nullptr);

    // The language the picker shows.
    AppLanguage language() const;
    // Whether "Takes effect the next time Vandrel opens." is shown.
    bool restartNoteShown() const;

private:
    void updateRestartNote();

    const AppLanguage startedWith_;
    QComboBox* language_;
    SecondaryLabel* restartNote_ = nullptr;
};

}  // namespace vandrel
