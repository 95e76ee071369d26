// The account list could not be written to the preferences file.
#pragma once

#include <QString>
#include <exception>
#include <string>
#include <utility>

namespace vandrel {

class AccountListError : public std::exception {
public:
    // `text`: what the user reads, naming the file.
    explicit AccountListError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}

    const QString& errorDescription() const { return text_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString text_;
    std::string utf8_;
};

}  // namespace vandrel
