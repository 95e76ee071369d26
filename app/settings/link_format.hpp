// What goes on the clipboard for a link after an upload: the bare link, or a Markdown image
// reference "![name](link)".
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vandrel {

class LinkFormat {
public:
    enum Value { url, markdown };

    constexpr LinkFormat(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 2> allCases = {url, markdown};
    static std::optional<LinkFormat> fromRawValue(QStringView raw);
    // The stored linkFormat; anything that is not a raw value reads as url.
    static LinkFormat current();

    QString rawValue() const;

private:
    Value value_;
};

}  // namespace vandrel
