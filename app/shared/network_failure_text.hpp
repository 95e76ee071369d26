// The sentence shown for a failure of the network layer, one for each kind of
// kestovar::TransportFailure, and curl's own text as its details. The desktop app shows them
// in the user's language; vandrel-cli, which loads no translation, in English.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace kestovar {
class TransportError;
}

namespace vandrel {

class NetworkFailureText {
    Q_DECLARE_TR_FUNCTIONS(NetworkFailureText)

public:
    // "The server did not answer in 60 seconds.", "The server refused the connection.", …
    // A local file's failure and one of no known kind keep curl's (or the file's) text.
    static QString of(const kestovar::TransportError& error);
    // curl's text when the sentence above replaces it; empty when the sentence is that text.
    static QString details(const kestovar::TransportError& error);
};

}  // namespace vandrel
