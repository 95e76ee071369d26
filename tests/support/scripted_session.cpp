/*
 * Implements a test HttpSession that sends nothing: each request, with its body read in full, is
 * logged, then answered from a FIFO of scripted answers or, once a responder is set, by calling
 * it. One mutex guards the queue, the responder and the log, so tests may inspect requests() while
 * other threads send. send then applies the same range limits to the answer body that the real
 * transport applies before filling the sink.
 */
#include "scripted_session.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "kestovar/r2_error.hpp"

namespace vandrel::testing {

using namespace kestovar;

void ScriptedSession::answer(int status, std::string body, HeaderList headers) {
    std::lock_guard lock(mutex_);
    answers_.push_back(ScriptedAnswer{status, std::move(headers), std::move(body), nullptr});
}

void ScriptedSession::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    answers_.push_back(ScriptedAnswer{0, {}, {}, std::move(error)});
}

void ScriptedSession::respondWith(std::function<ScriptedAnswer(const RecordedRequest&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<RecordedRequest> ScriptedSession::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

HttpResponse ScriptedSession::send(const HttpRequest& request, const RequestBody& body,
                                   const ResponseSink& sink, std::stop_token stop,
                                   TransferCounters* counters) {
    // Checked before recording, so a request cancelled in advance never shows up in requests().
    if (stop.stop_requested()) throw CancelledError();
    RecordedRequest recorded{request, {}, sink};
    if (body.kind == RequestBody::Kind::memory) {
        recorded.body = std::string(body.bytes);
    } else if (body.kind == RequestBody::Kind::file) {
        // A file body is read from its offset to the end, then cut to length unless length is
        // negative.
        std::ifstream in(body.path, std::ios::binary);
        in.seekg(body.offset);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        recorded.body =
            body.length < 0 ? all : all.substr(0, static_cast<std::size_t>(body.length));
    }
    ScriptedAnswer answer;
    std::function<ScriptedAnswer(const RecordedRequest&)> responder;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(recorded);
        responder = responder_;
        // While a responder is set it answers every request and the queue is left untouched.
        if (!responder && !answers_.empty()) {
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
    }
    // The responder runs unlocked so that it may block to model a slow service.
    if (responder) answer = responder(recorded);
    if (answer.error) std::rethrow_exception(answer.error);
    // Counters report the whole answer body, even when the sink takes less of it.
    if (counters) {
        counters->sent = static_cast<std::int64_t>(recorded.body.size());
        counters->received = static_cast<std::int64_t>(answer.body.size());
        counters->expected = static_cast<std::int64_t>(answer.body.size());
    }
    // The sink's rules for an answer to a byte range, as the real transport applies them.
    HttpResponse response{answer.status, answer.headers};
    const bool whole = answer.status >= 200 && answer.status <= 299 && answer.status != 206;
    // A 2xx answer other than 206 is the whole object: a partialOnly sink takes none of it, any
    // other sink takes all of it; 206 and non-2xx answers use sink.limit. A 206 answer of 10 bytes
    // with limit 4 keeps 4 and sets cut.
    const std::int64_t limit = whole ? (sink.partialOnly ? 0 : -1) : sink.limit;
    std::string_view taken = answer.body;
    if (limit >= 0 && static_cast<std::int64_t>(taken.size()) > limit) {
        taken = taken.substr(0, static_cast<std::size_t>(limit));
        response.cut = true;
    }
    if (sink.memory) sink.memory->append(taken);
    if (sink.fd >= 0 && !taken.empty() && ::write(sink.fd, taken.data(), taken.size()) < 0) {
        throw TransportError(23, "write failed");
    }
    return response;
}

}  // namespace vandrel::testing
