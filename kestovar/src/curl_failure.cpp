#include "curl_failure.hpp"

#include <algorithm>

namespace kestovar {

CurlFailureFacts readFailureFacts(CURL* easy) {
    CurlFailureFacts facts;
    long systemError = 0;
    if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK) {
        facts.systemError = static_cast<int>(systemError);
    }
    // Set once the connection (new or reused) is ready and the request starts going out.
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK) {
        facts.connected = pretransfer > 0;
    }
    curl_off_t total = 0;
    if (curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK) {
        facts.elapsed = std::chrono::milliseconds(total / 1000);
    }
    return facts;
}

TransportError transportError(int code, std::string text, const CurlFailureFacts& facts,
                              const HttpRequest& request,
                              std::chrono::milliseconds connectTimeout) {
    using namespace std::chrono;
    if (code != CURLE_OPERATION_TIMEDOUT) {
        return TransportError(code, std::move(text), facts.systemError);
    }
    // curl's clock and ours differ by a few milliseconds; the whole time-out counts as
    // reached when nearly all of it has gone by.
    constexpr milliseconds kSlack{250};
    milliseconds limit{0};
    if (request.totalTimeout.count() > 0 && facts.elapsed + kSlack >= request.totalTimeout) {
        limit = request.totalTimeout;
    } else if (!facts.connected) {
        limit = request.totalTimeout.count() > 0 ? std::min(connectTimeout, request.totalTimeout)
                                                 : connectTimeout;
    } else {
        limit = duration_cast<milliseconds>(request.idleTimeout);
    }
    const auto seconds = std::max<seconds::rep>(1, (limit.count() + 500) / 1000);
    return TransportError(code, std::move(text), facts.systemError, std::chrono::seconds(seconds));
}

}  // namespace kestovar
