// What a failure of the network layer was, in the few kinds a person can act on. The windows
// and vandrel-cli word each kind the same way; curl's own text stays with the error for
// details.
#pragma once

namespace kestovar {

enum class TransportFailure {
    timedOut,              // nothing arrived for the request's time-out
    connectionRefused,     // the host answered, but nothing listens on the port
    unreachable,           // no route to the host, or the network is down
    hostNotFound,          // the host name could not be resolved
    proxyFailed,           // the proxy could not be resolved, reached or used
    secureConnection,      // the TLS handshake failed
    untrustedCertificate,  // the server's certificate could not be verified
    connectionLost,        // the connection broke, or closed before a whole answer
    localFile,             // reading the file to send or writing the answer down failed
    cancelled,             // stopped on purpose
    other,
};

// The kind of a failure from curl's result code and, for a failed connection, the system's
// error number (errno) of the last attempt; 0 when there is none.
TransportFailure transportFailureOf(int curlCode, int systemError = 0);

}  // namespace kestovar
