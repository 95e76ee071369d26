#include "kestovar/http_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "curl_session.hpp"

namespace kestovar {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The process-wide sessions are never destroyed (a thread may still be using one while the
// process ends), but their I/O threads are stopped at exit: the hook is registered after the
// first session has initialised curl and OpenSSL, so it runs before their own exit handlers
// tear the TLS library down underneath a running transfer.
std::mutex exitMutex;
std::vector<CurlSession*> sessionsToStopAtExit;

void stopSharedSessions() {
    std::vector<CurlSession*> sessions;
    {
        std::lock_guard lock(exitMutex);
        sessions.swap(sessionsToStopAtExit);
    }
    for (CurlSession* session : sessions) {
        session->shutdownForExit(std::chrono::seconds(1));
    }
}

std::shared_ptr<HttpSession>* makeSharedSession(ProxyMode mode) {
    auto session = std::make_shared<CurlSession>(mode);
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(stopSharedSessions); });
    {
        std::lock_guard lock(exitMutex);
        sessionsToStopAtExit.push_back(session.get());
    }
    return new std::shared_ptr<HttpSession>(std::move(session));
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return findHeader(headers, name);
}

RequestBody RequestBody::memory(std::string_view bytes) {
    RequestBody body;
    body.kind = Kind::memory;
    body.bytes = bytes;
    return body;
}

RequestBody RequestBody::file(std::string path, std::int64_t offset, std::int64_t length) {
    RequestBody body;
    body.kind = Kind::file;
    body.path = std::move(path);
    body.offset = offset;
    body.length = length;
    return body;
}

std::shared_ptr<HttpSession> sharedSession(ProxyMode mode) {
    // Created on first use (thread-safe static initialisation) and intentionally leaked.
    if (mode == ProxyMode::direct) {
        static std::shared_ptr<HttpSession>* const direct = makeSharedSession(ProxyMode::direct);
        return *direct;
    }
    static std::shared_ptr<HttpSession>* const system = makeSharedSession(ProxyMode::systemProxy);
    return *system;
}

}  // namespace kestovar
