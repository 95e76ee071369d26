/*
 * Checks that transport errors are sorted into failure kinds and turned into a sentence a person
 * can read, plus details. Each error is built from a curl result code and curl's message, and
 * sometimes a system error number and a timeout. One table of cases drives a single loop, which
 * compares the kind, the sentence and the details for every row.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "kestovar/r2_error.hpp"
#include "shared/network_failure_text.hpp"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using kestovar::TransportError;
using kestovar::TransportFailure;

// One row of the table: the error, the kind it must report, the sentence expected, and whether the
// details repeat curl's text or stay empty.
struct Case {
    TransportError error;
    TransportFailure kind;
    const char* text;
    bool curlTextInDetails;
};

// curl's result codes (with the system's error number where curl reports one) as a person
// reads them: one sentence for each kind of failure, curl's words kept for the details.
TEST(NetworkFailureTextTest, CurlFailuresReadAsWhatHappened) {
    // The seconds in the sentence come from the last constructor argument, not from curl's text: a
    // message saying 30001 milliseconds with 30s given reads "30 seconds", and no timeout reads
    // "in time". One code, CURLE_COULDNT_CONNECT, splits by the system error: ECONNREFUSED,
    // ENETUNREACH and ETIMEDOUT give three different kinds.
    const Case cases[] = {
        {TransportError(CURLE_OPERATION_TIMEDOUT,
                        "Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds",
                        0, 60s),
         TransportFailure::timedOut, "The server did not answer in 60 seconds.", true},
        {TransportError(CURLE_OPERATION_TIMEDOUT, "Connection timed out after 30001 milliseconds",
                        0, 30s),
         TransportFailure::timedOut, "The server did not answer in 30 seconds.", true},
        {TransportError(CURLE_OPERATION_TIMEDOUT, "Operation timed out"),
         TransportFailure::timedOut, "The server did not answer in time.", true},
        {TransportError(CURLE_COULDNT_CONNECT,
                        "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to "
                        "server",
                        ECONNREFUSED),
         TransportFailure::connectionRefused, "The server refused the connection.", true},
        {TransportError(CURLE_COULDNT_CONNECT, "Failed to connect: Network is unreachable",
                        ENETUNREACH),
         TransportFailure::unreachable,
         "The server could not be reached; check the network connection.", true},
        {TransportError(CURLE_COULDNT_CONNECT, "Failed to connect: Connection timed out",
                        ETIMEDOUT),
         TransportFailure::timedOut, "The server did not answer in time.", true},
        {TransportError(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: x.example"),
         TransportFailure::hostNotFound,
         "The server's name could not be looked up; check the network connection.", true},
        {TransportError(CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: proxy"),
         TransportFailure::proxyFailed,
         "The proxy server could not be reached or refused the request.", true},
        {TransportError(CURLE_SSL_CONNECT_ERROR, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL"),
         TransportFailure::secureConnection, "A secure connection to the server could not be made.",
         true},
        {TransportError(CURLE_PEER_FAILED_VERIFICATION,
                        "SSL certificate problem: self-signed certificate"),
         TransportFailure::untrustedCertificate, "The server's certificate could not be verified.",
         true},
        {TransportError(CURLE_SEND_ERROR, "Send failure: Broken pipe"),
         TransportFailure::connectionLost, "The connection to the server was lost.", true},
        {TransportError(CURLE_GOT_NOTHING, "Empty reply from server"),
         TransportFailure::connectionLost, "The connection to the server was lost.", true},
        // Local files keep their own words; so does a failure of no known kind.
        {TransportError(CURLE_WRITE_ERROR, "No space left on device"), TransportFailure::localFile,
         "No space left on device", false},
        {TransportError(CURLE_READ_ERROR, "Permission denied"), TransportFailure::localFile,
         "Permission denied", false},
        {TransportError(CURLE_OUT_OF_MEMORY, "Out of memory"), TransportFailure::other,
         "Network error: Out of memory", false},
    };
    for (const Case& c : cases) {
        // Labels any failure with curl's message, since several rows expect the same sentence.
        SCOPED_TRACE(c.error.text());
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(NetworkFailureText::of(c.error).toStdString(), c.text);
        // Local-file and unknown failures already carry curl's words in the sentence, so their
        // details are empty.
        EXPECT_EQ(NetworkFailureText::details(c.error).toStdString(),
                  c.curlTextInDetails ? c.error.text() : "");
    }
}

}  // namespace
}  // namespace vandrel
