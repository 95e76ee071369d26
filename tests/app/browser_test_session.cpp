/*
 * Wraps another HttpSession and lets a test intercept its traffic. send records each request, then
 * forwards it to the peer outside the lock. If the request matched the pending hold, it then
 * blocks until release() or a stop request. Last, it lets a matching rewrite edit the in-memory
 * answer body. One mutex guards all shared state, and the condition variable wakes the held
 * sender.
 */
#include "browser_test_session.hpp"

#include <algorithm>

#include "kestovar/r2_error.hpp"

namespace vandrel::testing {

using namespace kestovar;

namespace {

constexpr int kCouldNotConnect = 7;  // CURLE_COULDNT_CONNECT

}  // namespace

// An empty parts list matches every URL of that method. Each part is a plain substring test, so
// "?delete" matches anywhere in the URL.
bool BrowserTestSession::Match::matches(const HttpRequest& request) const {
    return request.method == method &&
           std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
               return request.url.find(part) != std::string::npos;
           });
}

BrowserTestSession::BrowserTestSession(std::shared_ptr<HttpSession> peer)
    : peer_(std::move(peer)) {}

void BrowserTestSession::holdNext(std::string method, std::vector<std::string> parts) {
    std::lock_guard lock(mutex_);
    // Clearing all three flags keeps a release_ left over from an earlier hold from letting this
    // one straight through.
    hold_ = std::make_unique<Match>(Match{std::move(method), std::move(parts)});
    holding_ = release_ = fail_ = false;
}

bool BrowserTestSession::isHolding() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

void BrowserTestSession::release(bool fail) {
    {
        std::lock_guard lock(mutex_);
        release_ = true;
        fail_ = fail;
    }
    released_.notify_all();
}

void BrowserTestSession::rewrite(std::string method, std::string part,
                                 std::function<void(std::string&)> edit) {
    std::lock_guard lock(mutex_);
    rewriteMatch_ = std::make_unique<Match>(Match{std::move(method), {std::move(part)}});
    edit_ = std::move(edit);
}

std::vector<SentRequest> BrowserTestSession::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

HttpResponse BrowserTestSession::send(const HttpRequest& request, const RequestBody& body,
                                      const ResponseSink& sink, std::stop_token stop,
                                      TransferCounters* counters) {
    bool held = false;
    std::function<void(std::string&)> edit;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {request.method, request.url,
             body.kind == RequestBody::Kind::memory ? std::string(body.bytes) : std::string()});
        // The hold is dropped on its first match, so each holdNext call holds at most one request.
        if (hold_ && hold_->matches(request)) {
            hold_.reset();
            held = true;
        }
        if (rewriteMatch_ && rewriteMatch_->matches(request)) edit = edit_;
    }
    HttpRequest sent = request;
    {
        std::lock_guard lock(mutex_);
        if (idleTimeout_.count() > 0) sent.idleTimeout = idleTimeout_;
    }
    // The peer runs outside the lock, so release() and requests() work meanwhile. A held request
    // has therefore already reached the peer when its answer is held back or replaced by a
    // failure.
    HttpResponse response = peer_->send(sent, body, sink, stop, counters);
    if (held) {
        std::unique_lock lock(mutex_);
        holding_ = true;
        // Returns false only when stop is requested before release_ is set. holding_ is true just
        // for the length of this wait.
        bool released = released_.wait(lock, stop, [&] { return release_; });
        holding_ = false;
        if (!released) throw CancelledError();
        if (fail_) throw TransportError(kCouldNotConnect, "Injected failure");
    }
    if (edit && sink.memory) edit(*sink.memory);
    return response;
}

void BrowserTestSession::setIdleTimeout(std::chrono::seconds timeout) {
    std::lock_guard lock(mutex_);
    idleTimeout_ = timeout;
}

}  // namespace vandrel::testing
