/*
 * Converts the link-format choice between its stored string and its two cases.
 */
#include "settings/link_format.hpp"

#include "settings/preference_keys.hpp"
#include "settings/preferences.hpp"
#include "settings/raw_value_choice.hpp"

namespace vandrel {

std::optional<LinkFormat> LinkFormat::fromRawValue(QStringView raw) {
    return choiceFromRawValue<LinkFormat>(raw);
}

LinkFormat LinkFormat::current() {
    // The match is case-sensitive, so a stored "Markdown" or an empty value reads as url.
    return fromRawValue(Preferences::stringValue(PreferenceKey::linkFormat)).value_or(url);
}

QString LinkFormat::rawValue() const {
    switch (value_) {
        case url:
            return QStringLiteral("url");
        case markdown:
            return QStringLiteral("markdown");
    }
    return {};
}

}  // namespace vandrel
