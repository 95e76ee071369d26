// An HttpSession that sends nothing: it records each request and answers from a script.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kestovar/http_session.hpp"

namespace vandrel::testing {

struct RecordedRequest {
    kestovar::HttpRequest request;
    std::string body;             // memory bodies and file ranges, read in full
    kestovar::ResponseSink sink;  // where the answer was to go, and its limits
};

struct ScriptedAnswer {
    int status = 200;
    kestovar::HeaderList headers;
    std::string body;
    std::exception_ptr error;  // thrown instead of answering when set
};

class ScriptedSession : public kestovar::HttpSession {
public:
    // Answers are used in order; when they run out, every request gets 200 with no body.
    void answer(int status, std::string body = {}, kestovar::HeaderList headers = {});
    void fail(std::exception_ptr error);
    // Computes the answer from the request instead of the queue (for concurrent callers).
    void respondWith(std::function<ScriptedAnswer(const RecordedRequest&)> responder);

    std::vector<RecordedRequest> requests() const;

    kestovar::HttpResponse send(const kestovar::HttpRequest& request,
                                const kestovar::RequestBody& body,
                                const kestovar::ResponseSink& sink, std::stop_token stop,
                                kestovar::TransferCounters* counters) override;

private:
    mutable std::mutex mutex_;
    std::deque<ScriptedAnswer> answers_;
    std::function<ScriptedAnswer(const RecordedRequest&)> responder_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace vandrel::testing
