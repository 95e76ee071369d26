/*
 * Maps a curl result code to the program's coarser TransportFailure categories. When curl could
 * not connect, the system error number decides the category. Codes not listed give other.
 */
#include "kestovar/transport_failure.hpp"

#include <curl/curl.h>

#include <cerrno>

namespace kestovar {

TransportFailure transportFailureOf(int curlCode, int systemError) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailure::timedOut;
        case CURLE_COULDNT_CONNECT:
            // curl gives this one code for every connection that could not be made; the
            // system's error number tells a closed port from a missing route.
            if (systemError == ECONNREFUSED) return TransportFailure::connectionRefused;
            if (systemError == ETIMEDOUT) return TransportFailure::timedOut;
            return TransportFailure::unreachable;
        case CURLE_COULDNT_RESOLVE_HOST:
            return TransportFailure::hostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return TransportFailure::proxyFailed;
        // Failures in setting up or carrying out the TLS handshake, or in the local TLS
        // configuration.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CLIENTCERT:
            return TransportFailure::secureConnection;
        // Failures to verify the server's certificate or its key.
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return TransportFailure::untrustedCertificate;
        // The connection was made but then failed or ended early during the transfer.
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransportFailure::connectionLost;
        // Reading the data to send, or writing the data that arrived, failed on this side.
        case CURLE_READ_ERROR:
        case CURLE_WRITE_ERROR:
            return TransportFailure::localFile;
        // A callback asked curl to abort, which the program reports as cancellation.
        case CURLE_ABORTED_BY_CALLBACK:
            return TransportFailure::cancelled;
        default:
            return TransportFailure::other;
    }
}

}  // namespace kestovar
