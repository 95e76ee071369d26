// Reading a stored raw value back into one of a choice's cases.
#pragma once

#include <QStringView>
#include <optional>

namespace vandrel {

// The case of `Choice` (a type with `allCases` and `rawValue()`) whose raw value is `raw`.
template <typename Choice>
std::optional<Choice> choiceFromRawValue(QStringView raw) {
    for (auto value : Choice::allCases) {
        if (Choice(value).rawValue() == raw) return Choice(value);
    }
    return std::nullopt;
}

}  // namespace vandrel
