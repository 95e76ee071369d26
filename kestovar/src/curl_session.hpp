// The production HTTP layer: one libcurl multi handle driven by one I/O thread.
//
// send() may be called from any number of threads at once. Each call prepares an easy handle
// on the calling thread, hands it to the I/O thread and sleeps until the I/O thread reports the
// outcome. Connections live in the multi handle's cache, so requests from every thread of one
// session share one pool. Once an easy handle has been handed over, only the I/O thread touches
// it; the callers' stop tokens reach the I/O thread through curl_multi_wakeup.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kestovar/http_session.hpp"
#include "kestovar/rate_limiter.hpp"

// The same declarations as <curl/curl.h> and <openssl/types.h>, so that this header needs
// neither.
typedef void CURLM;
typedef void CURLSH;
typedef struct x509_st X509;
struct curl_slist;

namespace kestovar {

class CurlSession final : public HttpSession {
public:
    // Where connections go and what is trusted besides the system's CA store.
    struct Options {
        // curl --connect-to entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"), several
        // separated by commas.
        std::string connectTo;
        // A PEM bundle whose certificates are trusted in addition to the system's.
        std::string caFile;
        // The bandwidth limits every request of the session shares.
        std::shared_ptr<RateLimits> limits = sharedRateLimits();

        // VANDREL_CONNECT_TO and VANDREL_CA_FILE, as the environment sets them now.
        static Options fromEnvironment();
    };

    // Reads its options from the environment once, here.
    explicit CurlSession(ProxyMode mode);
    CurlSession(ProxyMode mode, Options options);
    // Fails the requests still running, stops the I/O thread and closes every connection.
    ~CurlSession() override;

    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    HttpResponse send(const HttpRequest& request, const RequestBody& body, const ResponseSink& sink,
                      std::stop_token stop = {}, TransferCounters* counters = nullptr) override;

    // Stops the I/O thread without freeing anything; used for the process-wide sessions right
    // before the process exits, so that no transfer runs while the TLS library is torn down.
    // Waits at most `grace` for the thread to finish.
    void shutdownForExit(std::chrono::milliseconds grace);

    struct Transfer;  // one request in flight; defined in curl_session.cpp

    // Buffers that gather response bytes for a file descriptor, kept for the next transfer:
    // a freshly allocated one costs a page fault per 4 KiB on every request, which shows for
    // downloads made of many ranges. Used by the I/O thread only.
    class SinkBufferPool {
    public:
        std::unique_ptr<char[]> take();
        void give(std::unique_ptr<char[]> buffer);

    private:
        static constexpr std::size_t kKept = 8;
        std::vector<std::unique_ptr<char[]>> free_;
    };

private:
    void run();
    void stopThread();
    void wake();
    void complete(Transfer& transfer, int curlCode, bool removeFromMulti);
    // Lets transfers that waited for a rate limit go on once it allows; returns how long
    // the next one still has to wait (or `longest` when none waits).
    std::chrono::milliseconds resumeThrottled(std::chrono::milliseconds longest);

    static int sslContextCallback(void* curl, void* sslContext, void* session);

    ProxyMode mode_;
    Options options_;
    curl_slist* connectTo_ = nullptr;  // options_.connectTo split at the commas
    std::vector<X509*> extraCAs_;      // parsed once from options_.caFile
    std::string caLoadError_;  // why the extra CA file could not be used; sends fail with it

    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    std::mutex shareLocks_[8];  // one per curl_lock_data kind the share may ask for

    std::mutex mutex_;
    std::condition_variable idle_;     // signalled when inFlight_ drops or the thread ends
    std::vector<Transfer*> incoming_;  // handed over by send(), not yet added to the multi
    std::vector<Transfer*> active_;    // added to the multi; touched by the I/O thread only
    SinkBufferPool sinkBuffers_;       // touched by the I/O thread only
    std::size_t inFlight_ = 0;         // send() calls between hand-over and return
    bool stopping_ = false;
    bool threadDone_ = false;
    std::thread thread_;
};

}  // namespace kestovar
