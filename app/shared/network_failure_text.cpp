/*
 * Maps a TransportError's kind to a translated sentence, and gives the raw error text as details
 * only where the sentence replaced it. A caller showing both lines never shows the same text
 * twice.
 */
#include "shared/network_failure_text.hpp"

#include "kestovar/r2_error.hpp"
#include "kestovar/transport_failure.hpp"

namespace vandrel {

using kestovar::TransportFailure;

QString NetworkFailureText::of(const kestovar::TransportError& error) {
    const QString text = QString::fromStdString(error.text());
    switch (error.kind()) {
        case TransportFailure::timedOut: {
            const auto seconds = error.timeLimit().count();
            // No usable limit (zero or negative) gives the sentence without a number.
            if (seconds <= 0) return tr("The server did not answer in time.");
            // %n picks the plural form for the count.
            return tr("The server did not answer in %n seconds.", nullptr, int(seconds));
        }
        case TransportFailure::connectionRefused:
            return tr("The server refused the connection.");
        case TransportFailure::unreachable:
            return tr("The server could not be reached; check the network connection.");
        case TransportFailure::hostNotFound:
            return tr("The server's name could not be looked up; check the network connection.");
        case TransportFailure::proxyFailed:
            return tr("The proxy server could not be reached or refused the request.");
        case TransportFailure::secureConnection:
            return tr("A secure connection to the server could not be made.");
        case TransportFailure::untrustedCertificate:
            return tr("The server's certificate could not be verified.");
        case TransportFailure::connectionLost:
            return tr("The connection to the server was lost.");
        // These kinds show the raw text as it is, which is why details returns nothing for them.
        case TransportFailure::localFile:
        case TransportFailure::cancelled:
            return text;
        case TransportFailure::other:
            break;
    }
    // Kind other: the raw text goes inside the sentence, so details is empty for it too.
    return tr("Network error: %1").arg(text);
}

QString NetworkFailureText::details(const kestovar::TransportError& error) {
    switch (error.kind()) {
        case TransportFailure::localFile:
        case TransportFailure::cancelled:
        case TransportFailure::other:
            return {};
        default:
            return QString::fromStdString(error.text());
    }
}

}  // namespace vandrel
