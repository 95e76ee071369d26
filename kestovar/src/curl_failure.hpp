// What a failed curl transfer leaves to say about its failure beyond the result code: read
// from the handle before it is cleaned up, turned into the TransportError thrown.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "kestovar/http_session.hpp"
#include "kestovar/r2_error.hpp"

namespace kestovar {

struct CurlFailureFacts {
    int systemError = 0;     // errno of the last connection attempt
    bool connected = false;  // the request got as far as a connection ready to send on
    std::chrono::milliseconds elapsed{0};
};

CurlFailureFacts readFailureFacts(CURL* easy);

// The error for a transfer that ended with `code`. A time-out carries the limit it reached:
// the request's whole time-out when that much time went by, the connection's while no
// connection was made, else the idle time-out.
TransportError transportError(int code, std::string text, const CurlFailureFacts& facts,
                              const HttpRequest& request, std::chrono::milliseconds connectTimeout);

}  // namespace kestovar
