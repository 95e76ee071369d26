// A failure of a browser operation that the browser itself describes; what() is the
// translated text shown to the user (UTF-8).
#pragma once

#include <QString>
#include <stdexcept>

namespace vandrel {

class BrowserError : public std::runtime_error {
public:
    explicit BrowserError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

}  // namespace vandrel
