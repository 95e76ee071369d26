// The HTTP layer the client sends its requests through. The production implementation is
// CurlSession; tests substitute a scripted one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestovar {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string url;
    HeaderList headers;  // sent as given, in order
    // The request fails when no bytes move in either direction for this long.
    std::chrono::seconds idleTimeout{60};
    // When set, the request fails once it has taken this long in all (connecting included).
    // Only for small requests that must not hold up their caller, never for transfers.
    std::chrono::milliseconds totalTimeout{0};

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct HttpResponse {
    int status = 0;      // 0: no HTTP response
    HeaderList headers;  // of the final response, names as received
    // The body was cut short by the sink's rules (ResponseSink::limit, partialOnly): the
    // request ended there and the answer is not whole.
    bool cut = false;

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// What goes up with a request.
struct RequestBody {
    enum class Kind { none, memory, file };

    static RequestBody none() { return {}; }
    // The bytes must stay alive until send() returns.
    static RequestBody memory(std::string_view bytes);
    // `length` bytes of the file from `offset`; a length of -1 means up to the end.
    static RequestBody file(std::string path, std::int64_t offset = 0, std::int64_t length = -1);

    Kind kind = Kind::none;
    std::string_view bytes;
    std::string path;
    std::int64_t offset = 0;
    std::int64_t length = -1;
};

// Where the response body goes: appended to a string, written to a file descriptor, or
// dropped when neither is set.
//
// For a request that asks for a byte range: `limit` is the most body bytes taken from a 206
// (or an error) answer, so an answer that brings more than was asked for ends there instead
// of filling the disk or memory; with `partialOnly`, a successful answer other than 206 (the
// whole object where a range was asked for) ends before any of its body is taken. Either way
// send() returns the answer's status with HttpResponse::cut set. A whole-object 200 is taken
// in full when partialOnly is not set.
struct ResponseSink {
    std::string* memory = nullptr;
    int fd = -1;
    // A body for `memory` longer than this fails the request with a TransportError as soon
    // as it passes the limit, before more of it is read.
    std::size_t memoryLimit = SIZE_MAX;
    std::int64_t limit = -1;  // -1: no limit
    bool partialOnly = false;
};

// Byte counters of one request, updated by the transport as the request runs, read by
// whoever watches it from another thread.
struct TransferCounters {
    std::atomic<std::int64_t> sent{0};
    std::atomic<std::int64_t> received{0};
    std::atomic<std::int64_t> expected{-1};  // response Content-Length; -1 while unknown
};

class HttpSession {
public:
    virtual ~HttpSession() = default;

    // Sends one request and blocks until its response has arrived in full.
    // Throws TransportError for network failures and CancelledError once `stop` is requested.
    // Only GET, HEAD, PUT and DELETE requests may be sent a second time, when a pooled
    // connection dies under them before any answer; other methods are sent at most once.
    virtual HttpResponse send(const HttpRequest& request, const RequestBody& body,
                              const ResponseSink& sink, std::stop_token stop = {},
                              TransferCounters* counters = nullptr) = 0;
};

enum class ProxyMode {
    direct,       // no proxy at all; the proxy environment is ignored
    systemProxy,  // https_proxy / all_proxy / no_proxy as the environment sets them
};

// The process-wide sessions, created on first use and kept for the life of the process.
std::shared_ptr<HttpSession> sharedSession(ProxyMode mode);

}  // namespace kestovar
