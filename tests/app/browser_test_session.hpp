// The HTTP layer the browser tests put between a model and the local peer: every request goes
// on to the peer, and a test may hold an answer back, fail it instead, or edit its body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestovar/http_session.hpp"

namespace vandrel::testing {

struct SentRequest {
    std::string method;
    std::string url;
    std::string body;  // in-memory bodies only
};

class BrowserTestSession : public kestovar::HttpSession {
public:
    explicit BrowserTestSession(std::shared_ptr<kestovar::HttpSession> peer);

    // Holds back the answer to the next request with this method whose URL contains every
    // one of `parts`, until release().
    void holdNext(std::string method, std::vector<std::string> parts);
    // True once the held request has been answered by the peer and waits.
    bool isHolding() const;
    // Lets the held answer through, or replaces it by a transport failure.
    void release(bool fail = false);

    // Edits the body of every answer to requests with this method and URL part.
    void rewrite(std::string method, std::string part, std::function<void(std::string&)> edit);

    std::vector<SentRequest> requests() const;

    // Requests go on with this idle time-out instead of their own (a silent peer then fails
    // them within seconds rather than a minute).
    void setIdleTimeout(std::chrono::seconds timeout);

    kestovar::HttpResponse send(const kestovar::HttpRequest& request,
                                const kestovar::RequestBody& body,
                                const kestovar::ResponseSink& sink, std::stop_token stop,
                                kestovar::TransferCounters* counters) override;

private:
    struct Match {
        std::string method;
        std::vector<std::string> parts;
        bool matches(const kestovar::HttpRequest& request) const;
    };

    std::shared_ptr<kestovar::HttpSession> peer_;
    mutable std::mutex mutex_;
    std::condition_variable_any released_;
    std::vector<SentRequest> requests_;
    std::unique_ptr<Match> hold_;
    bool holding_ = false;
    bool release_ = false;
    bool fail_ = false;
    std::chrono::seconds idleTimeout_{0};
    std::unique_ptr<Match> rewriteMatch_;
    std::function<void(std::string&)> edit_;
};

}  // namespace vandrel::testing
