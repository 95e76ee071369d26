#include "curl_session.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "curl_failure.hpp"
#include "kestovar/r2_error.hpp"

namespace kestovar {

static_assert(TransportError::kAbortedByCallback == CURLE_ABORTED_BY_CALLBACK);

namespace {

constexpr long kBufferSize = 512 * 1024;
// Response bytes for a file descriptor are gathered up to this much per write(); curl hands
// them over one TLS record (16 KiB) at a time. 256 KiB stays in the CPU's cache between the
// copy in and the write out; with 1 MiB both copies went through memory and a download took
// almost twice the CPU per GiB.
constexpr size_t kSinkBufferSize = 256 * 1024;
// The most memory set aside ahead of a body for its announced length.
constexpr curl_off_t kMaxReserve = 16 * 1024 * 1024;
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kMaxCachedConnections = 32;
constexpr int kBusyPollMs = 1000;    // curl shortens this when its own timers need it
constexpr int kIdlePollMs = 60'000;  // nothing to do until a wake-up
// Smaller bodies go straight after the headers; waiting for "100 Continue" would cost a round
// trip for no gain. Larger ones keep curl's Expect header so that a refusal comes before the
// bytes.
constexpr std::int64_t kExpectContinueThreshold = 1024 * 1024;

const char* const kSessionClosedText = "The HTTP session was closed before the request finished";

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            throw TransportError(code, curl_easy_strerror(code));
        }
    });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string errnoText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which need not live in `buffer`.
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

// One request between send() and its outcome. Lives on the stack of the send() call that owns
// it; the I/O thread touches it from the hand-over until it sets `done`.
struct CurlSession::Transfer {
    Transfer(const RequestBody& body, const ResponseSink& sink, TransferCounters* counters)
        : body(body), sink(sink), counters(counters) {}
    ~Transfer() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const RequestBody& body;
    const ResponseSink& sink;
    TransferCounters* counters;

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    // What goes up: `uploadLength` bytes from the memory body or from `fd` at `uploadOffset`.
    int fd = -1;
    std::int64_t uploadOffset = 0;
    std::int64_t uploadLength = 0;
    std::int64_t uploadPosition = 0;  // bytes handed to curl so far (rewound on a retry)

    bool reservedSink = false;
    // The most body bytes the sink takes from this answer (-1: all), set when the body starts.
    std::optional<std::int64_t> bodyLimit;
    std::int64_t bodyTaken = 0;
    bool cut = false;  // the body went over bodyLimit: the request ended on purpose
    std::unique_ptr<char[]> sinkBuffer;  // for sink.fd
    SinkBufferPool* sinkBuffers = nullptr;
    size_t sinkBuffered = 0;
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // A failure our own callbacks caused (file read, sink write); takes precedence over curl's
    // text, which would only say "aborted by callback".
    int failureCode = CURLE_OK;
    std::string failure;
    CurlFailureFacts failureFacts;  // for a failure of curl's own

    // Bandwidth limits; a transfer waiting for one is paused until resumeThrottled().
    RateLimits* limits = nullptr;
    RateLimiter* throttledBy = nullptr;

    std::atomic<bool> stopRequested{false};
    bool repeatable = false;  // the method leaves the same outcome however often it arrives
    bool resent = false;      // sent again after a pooled connection died under it

    // The outcome, set by the I/O thread.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool cancelled = false;
    int result = CURLE_OK;
};

namespace {

using Transfer = CurlSession::Transfer;

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    auto& headers = transfer.response.headers;
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a 100 Continue, or on a retried request): only the
        // final one's headers count.
        headers.clear();
        return length;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous header.
        std::string_view more = trim(line);
        if (!headers.empty() && !more.empty()) {
            headers.back().second.append(" ").append(more);
        }
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;  // the blank line that ends the headers
    }
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
    return length;
}

}  // namespace

std::unique_ptr<char[]> CurlSession::SinkBufferPool::take() {
    if (free_.empty()) {
        // Left uninitialised: only the pages a body actually fills get touched, so a small
        // download costs no more than its size.
        return std::unique_ptr<char[]>(new char[kSinkBufferSize]);
    }
    std::unique_ptr<char[]> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void CurlSession::SinkBufferPool::give(std::unique_ptr<char[]> buffer) {
    if (free_.size() < kKept) {
        free_.push_back(std::move(buffer));
    }
}

namespace {

bool writeAll(Transfer& transfer, const char* data, size_t length) {
    size_t written = 0;
    while (written < length) {
        ssize_t n = ::write(transfer.sink.fd, data + written, length - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            transfer.failureCode = CURLE_WRITE_ERROR;
            transfer.failure = "Cannot write the response body: " + errnoText(n < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool flushSink(Transfer& transfer) {
    const size_t length = transfer.sinkBuffered;
    transfer.sinkBuffered = 0;
    return length == 0 || writeAll(transfer, transfer.sinkBuffer.get(), length);
}

// The most body bytes `transfer`'s sink takes from the answer now arriving (-1: all).
std::int64_t bodyLimitOf(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool whole = status >= 200 && status <= 299 && status != 206;
    if (whole) return transfer.sink.partialOnly ? 0 : -1;
    return transfer.sink.limit;
}

size_t takeBody(Transfer& transfer, char* data, size_t length);

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (length > 0 && !transfer.limits->down.admit(static_cast<std::int64_t>(length))) {
        transfer.throttledBy = &transfer.limits->down;
        return CURL_WRITEFUNC_PAUSE;  // curl keeps the bytes and hands them over again
    }
    if (!transfer.bodyLimit) transfer.bodyLimit = bodyLimitOf(transfer);
    const std::int64_t limit = *transfer.bodyLimit;
    if (limit >= 0 && transfer.bodyTaken + static_cast<std::int64_t>(length) > limit) {
        // Take what fits, then end the request: anything but `length` makes curl stop.
        const auto fits = static_cast<size_t>(limit - transfer.bodyTaken);
        if (fits > 0 && takeBody(transfer, data, fits) != fits) return 0;
        transfer.bodyTaken = limit;
        transfer.cut = true;
        return 0;
    }
    transfer.bodyTaken += static_cast<std::int64_t>(length);
    return takeBody(transfer, data, length);
}

size_t takeBody(Transfer& transfer, char* data, size_t length) {
    if (std::string* memory = transfer.sink.memory) {
        if (!transfer.reservedSink) {
            transfer.reservedSink = true;
            curl_off_t expected = -1;
            curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            // The announced length is the server's word: reserve no more than a bounded
            // amount up front and let larger bodies grow as they really arrive.
            if (expected > 0) {
                memory->reserve(memory->size() +
                                static_cast<size_t>(std::min<curl_off_t>(expected, kMaxReserve)));
            }
        }
        if (memory->size() + length > transfer.sink.memoryLimit) {
            transfer.failureCode = CURLE_WRITE_ERROR;
            transfer.failure = "The response body is larger than " +
                               std::to_string(transfer.sink.memoryLimit) + " bytes";
            return 0;  // anything but `length` makes curl stop
        }
        memory->append(data, length);
        return length;
    }
    if (transfer.sink.fd >= 0) {
        if (!transfer.sinkBuffer) {
            transfer.sinkBuffer = transfer.sinkBuffers->take();
        }
        if (transfer.sinkBuffered + length > kSinkBufferSize && !flushSink(transfer)) {
            return 0;  // anything but `length` makes curl stop
        }
        if (length >= kSinkBufferSize) {
            return writeAll(transfer, data, length) ? length : 0;
        }
        std::memcpy(transfer.sinkBuffer.get() + transfer.sinkBuffered, data, length);
        transfer.sinkBuffered += length;
    }
    return length;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::int64_t left = transfer.uploadLength - transfer.uploadPosition;
    size_t wanted = static_cast<size_t>(std::min<std::int64_t>(left, size * count));
    if (wanted == 0) {
        return 0;
    }
    wanted = static_cast<size_t>(transfer.limits->up.grant(static_cast<std::int64_t>(wanted)));
    if (wanted == 0) {
        transfer.throttledBy = &transfer.limits->up;
        return CURL_READFUNC_PAUSE;
    }
    if (transfer.fd < 0) {
        std::memcpy(buffer, transfer.body.bytes.data() + transfer.uploadPosition, wanted);
        transfer.uploadPosition += static_cast<std::int64_t>(wanted);
        return wanted;
    }
    ssize_t n;
    do {
        n = ::pread(transfer.fd, buffer, wanted,
                    static_cast<off_t>(transfer.uploadOffset + transfer.uploadPosition));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        transfer.failureCode = CURLE_READ_ERROR;
        transfer.failure = n < 0 ? "Cannot read " + transfer.body.path + ": " + errnoText(errno)
                                 : transfer.body.path + " ended before the bytes to be sent";
        return CURL_READFUNC_ABORT;
    }
    transfer.uploadPosition += n;
    return static_cast<size_t>(n);
}

// curl rewinds the body when it sends a request again, e.g. after a pooled connection turned
// out to be closed by the server.
int onSeek(void* user, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > transfer.uploadLength) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    transfer.uploadPosition = offset;
    return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
               curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(user);
    TransferCounters* counters = transfer.counters;
    counters->sent.store(uploaded, std::memory_order_relaxed);
    counters->received.store(downloaded, std::memory_order_relaxed);
    counters->expected.store(downloadTotal > 0 ? downloadTotal : -1, std::memory_order_relaxed);
    return 0;
}

// Methods whose request may reach the server twice without changing the outcome. Only these
// are ever sent a second time; a repeated POST could, say, open a second multipart upload
// that nobody completes.
bool safeToRepeat(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE";
}

// curl itself sends a request again when a reused connection turns out to be dead while it
// waits for the answer, but not when the failure shows while the body is still going up.
// Either way the server has answered nothing, and may or may not have acted on the request:
// sending once more on a fresh connection is sound for requests that are safe to repeat.
// (Other requests never go on a reused connection, so neither curl nor this resends them.)
bool diedOnPooledConnection(const Transfer& transfer, CURLcode result) {
    if (!transfer.repeatable || transfer.resent || transfer.stopRequested.load() ||
        transfer.failureCode != CURLE_OK) {
        return false;
    }
    if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) {
        return false;
    }
    long newConnections = -1;
    long headerBytes = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &newConnections);
    curl_easy_getinfo(transfer.easy, CURLINFO_HEADER_SIZE, &headerBytes);
    return newConnections == 0 && headerBytes == 0;
}

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[static_cast<int>(data) % 8].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[static_cast<int>(data) % 8].unlock();
}

curl_slist* appendOrThrow(curl_slist* list, const std::string& item) {
    curl_slist* grown = curl_slist_append(list, item.c_str());
    if (grown == nullptr) {
        curl_slist_free_all(list);
        throw TransportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    return grown;
}

// Opens the file body once and checks that the requested range lies inside it.
void openFileBody(Transfer& transfer) {
    const RequestBody& body = transfer.body;
    transfer.fd = ::open(body.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (transfer.fd < 0) {
        throw TransportError(CURLE_READ_ERROR,
                             "Cannot open " + body.path + ": " + errnoText(errno));
    }
    struct stat info {};
    if (::fstat(transfer.fd, &info) != 0) {
        throw TransportError(CURLE_READ_ERROR,
                             "Cannot read " + body.path + ": " + errnoText(errno));
    }
    const std::int64_t size = info.st_size;
    const std::int64_t length = body.length < 0 ? size - body.offset : body.length;
    if (body.offset < 0 || length < 0 || body.offset + length > size) {
        throw TransportError(CURLE_READ_ERROR,
                             body.path + " holds " + std::to_string(size) +
                                 " bytes, fewer than the " + std::to_string(length) +
                                 " to be sent from offset " + std::to_string(body.offset));
    }
    transfer.uploadOffset = body.offset;
    transfer.uploadLength = length;
    ::posix_fadvise(transfer.fd, body.offset, length, POSIX_FADV_SEQUENTIAL);
}

}  // namespace

CurlSession::Options CurlSession::Options::fromEnvironment() {
    Options options;
    if (const char* value = std::getenv("VANDREL_CONNECT_TO")) {
        options.connectTo = value;
    }
    if (const char* value = std::getenv("VANDREL_CA_FILE")) {
        options.caFile = value;
    }
    return options;
}

CurlSession::CurlSession(ProxyMode mode) : CurlSession(mode, Options::fromEnvironment()) {}

CurlSession::CurlSession(ProxyMode mode, Options options)
    : mode_(mode), options_(std::move(options)) {
    initCurlOnce();

    std::string_view entries = options_.connectTo;
    while (!entries.empty()) {
        const auto comma = entries.find(',');
        std::string_view entry = trim(entries.substr(0, comma));
        entries = comma == std::string_view::npos ? std::string_view{} : entries.substr(comma + 1);
        if (!entry.empty()) {
            connectTo_ = appendOrThrow(connectTo_, std::string(entry));
        }
    }

    if (!options_.caFile.empty()) {
        if (BIO* file = BIO_new_file(options_.caFile.c_str(), "r")) {
            while (X509* certificate = PEM_read_bio_X509_AUX(file, nullptr, nullptr, nullptr)) {
                extraCAs_.push_back(certificate);
            }
            BIO_free(file);
            if (extraCAs_.empty()) {
                caLoadError_ = "The CA file " + options_.caFile + " holds no certificate";
            }
        } else {
            caLoadError_ = "Cannot read the CA file " + options_.caFile + ": " + errnoText(errno);
        }
        ERR_clear_error();  // the end of the file shows up as an error in the queue
    }

    multi_ = curl_multi_init();
    share_ = curl_share_init();
    if (multi_ == nullptr || share_ == nullptr) {
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        curl_slist_free_all(connectTo_);
        for (X509* certificate : extraCAs_) {
            X509_free(certificate);
        }
        throw TransportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    // TLS sessions are resumed across the connections of this session.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, shareLocks_);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

    thread_ = std::thread([this] { run(); });
}

CurlSession::~CurlSession() {
    stopThread();
    {
        // Senders woken by the I/O thread may still be on their way out of send().
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return inFlight_ == 0; });
    }
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
    curl_slist_free_all(connectTo_);
    for (X509* certificate : extraCAs_) {
        X509_free(certificate);
    }
}

void CurlSession::wake() {
    curl_multi_wakeup(multi_);
}

void CurlSession::stopThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CurlSession::shutdownForExit(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    std::unique_lock lock(mutex_);
    if (idle_.wait_for(lock, grace, [this] { return threadDone_; })) {
        lock.unlock();
        thread_.join();
    }
    // Otherwise a callback is stuck in local I/O; the thread is left to the process's end.
}

int CurlSession::sslContextCallback(void*, void* sslContext, void* session) {
    auto& self = *static_cast<CurlSession*>(session);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (X509* certificate : self.extraCAs_) {
        X509_STORE_add_cert(store, certificate);  // takes its own reference
    }
    ERR_clear_error();  // a certificate already in the store is not a failure
    return CURLE_OK;
}

void CurlSession::complete(Transfer& transfer, int curlCode, bool removeFromMulti) {
    if (removeFromMulti) {
        curl_multi_remove_handle(multi_, transfer.easy);
    }
    // Whatever arrived reaches the file, even when the transfer ends early.
    flushSink(transfer);
    if (transfer.sinkBuffer) {
        sinkBuffers_.give(std::move(transfer.sinkBuffer));
    }
    if (transfer.cut && curlCode == CURLE_WRITE_ERROR) {
        // Cut short by the sink on purpose: the answer's status stands.
        curlCode = CURLE_OK;
        transfer.response.cut = true;
    }
    if (curlCode == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
    } else {
        transfer.failureFacts = readFailureFacts(transfer.easy);
    }
    curl_easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
    transfer.result = curlCode;
    std::lock_guard lock(transfer.mutex);
    transfer.done = true;
    transfer.finished.notify_one();
}

std::chrono::milliseconds CurlSession::resumeThrottled(std::chrono::milliseconds longest) {
    std::chrono::milliseconds next = longest;
    for (Transfer* transfer : active_) {
        if (transfer->throttledBy == nullptr) {
            continue;
        }
        const std::chrono::nanoseconds wait = transfer->throttledBy->wait();
        if (wait.count() == 0) {
            transfer->throttledBy = nullptr;
            // May hand held-back bytes to onBody at once, which may pause the transfer again.
            curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
        } else {
            next = std::min(next, std::max(std::chrono::milliseconds(1),
                                           std::chrono::ceil<std::chrono::milliseconds>(wait)));
        }
    }
    return next;
}

void CurlSession::run() {
    // A response sink may be a pipe whose reader is gone: that must fail the write with EPIPE,
    // not end the process.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::vector<Transfer*> arrivals;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            arrivals.swap(incoming_);
        }
        for (Transfer* transfer : arrivals) {
            if (transfer->stopRequested.load()) {
                transfer->cancelled = true;
                complete(*transfer, CURLE_ABORTED_BY_CALLBACK, false);
                continue;
            }
            CURLMcode added = curl_multi_add_handle(multi_, transfer->easy);
            if (added != CURLM_OK) {
                transfer->failureCode = CURLE_FAILED_INIT;
                transfer->failure = curl_multi_strerror(added);
                complete(*transfer, CURLE_FAILED_INIT, false);
                continue;
            }
            active_.push_back(transfer);
        }
        arrivals.clear();

        std::erase_if(active_, [this](Transfer* transfer) {
            if (!transfer->stopRequested.load()) {
                return false;
            }
            transfer->cancelled = true;
            complete(*transfer, CURLE_ABORTED_BY_CALLBACK, true);
            return true;
        });

        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            const CURLcode result = message->data.result;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (diedOnPooledConnection(*transfer, result)) {
                curl_multi_remove_handle(multi_, transfer->easy);
                transfer->resent = true;
                transfer->uploadPosition = 0;
                transfer->response.headers.clear();
                transfer->errorBuffer[0] = '\0';
                if (curl_multi_add_handle(multi_, transfer->easy) == CURLM_OK) {
                    continue;
                }
                std::erase(active_, transfer);
                complete(*transfer, result, false);
                continue;
            }
            std::erase(active_, transfer);
            // A stop that raced with the end of a failed transfer is still a stop.
            transfer->cancelled = result != CURLE_OK && transfer->stopRequested.load();
            complete(*transfer, result, true);
        }

        const std::chrono::milliseconds poll =
            resumeThrottled(std::chrono::milliseconds(active_.empty() ? kIdlePollMs : kBusyPollMs));
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll.count()), nullptr);
    }

    // Shutting down: whatever is still pending fails.
    for (Transfer* transfer : active_) {
        transfer->failureCode = CURLE_ABORTED_BY_CALLBACK;
        transfer->failure = kSessionClosedText;
        complete(*transfer, CURLE_ABORTED_BY_CALLBACK, true);
    }
    active_.clear();
    std::lock_guard lock(mutex_);
    for (Transfer* transfer : incoming_) {
        transfer->failureCode = CURLE_ABORTED_BY_CALLBACK;
        transfer->failure = kSessionClosedText;
        complete(*transfer, CURLE_ABORTED_BY_CALLBACK, false);
    }
    incoming_.clear();
    threadDone_ = true;
    idle_.notify_all();
}

HttpResponse CurlSession::send(const HttpRequest& request, const RequestBody& body,
                               const ResponseSink& sink, std::stop_token stop,
                               TransferCounters* counters) {
    if (stop.stop_requested()) {
        throw CancelledError();
    }
    if (!caLoadError_.empty()) {
        throw TransportError(CURLE_SSL_CACERT_BADFILE, caLoadError_);
    }

    Transfer transfer(body, sink, counters);
    transfer.sinkBuffers = &sinkBuffers_;
    transfer.limits = options_.limits.get();
    switch (body.kind) {
        case RequestBody::Kind::none:
            break;
        case RequestBody::Kind::memory:
            transfer.uploadLength = static_cast<std::int64_t>(body.bytes.size());
            break;
        case RequestBody::Kind::file:
            openFileBody(transfer);
            break;
    }

    CURL* easy = transfer.easy = curl_easy_init();
    if (easy == nullptr) {
        throw TransportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Object keys may hold "." and ".." segments; they are sent (and signed) as they are.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);

    // Only inactivity ends a transfer: fewer than 1 byte/s over the idle time-out. A large body
    // may take as long as it needs.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    if (request.totalTimeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    }
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, request.idleTimeout.count())));

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!extraCAs_.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlSession::sslContextCallback);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }
    if (connectTo_ != nullptr) {
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo_);
    }
    if (mode_ == ProxyMode::direct) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Always ours, so that curl never falls back to reading standard input.
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    if (counters != nullptr) {
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    }

    // The method. Bodies always go with a known length, so curl sends Content-Length and never
    // chunks.
    const std::string& method = request.method;
    transfer.repeatable = safeToRepeat(method);
    if (!transfer.repeatable) {
        // On a pooled connection that turns out dead curl would send the request again by
        // itself; a connection of its own leaves nothing to retry.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }
    const bool hasBody = body.kind != RequestBody::Kind::none;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (!hasBody) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        }
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(transfer.uploadLength));
    } else if (method == "PUT" || hasBody) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.uploadLength));
        if (method != "PUT") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request.headers) {
        // "Name:" would remove a header of curl's; "Name;" is how curl sends an empty one.
        transfer.headers =
            appendOrThrow(transfer.headers, value.empty() ? name + ";" : name + ": " + value);
    }
    if (hasBody && transfer.uploadLength < kExpectContinueThreshold && !request.header("Expect")) {
        transfer.headers = appendOrThrow(transfer.headers, "Expect:");
    }
    if (method == "POST" && !request.header("Content-Type")) {
        // curl would otherwise label the body as a form.
        transfer.headers = appendOrThrow(transfer.headers, "Content-Type:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);

    // Hand over to the I/O thread and wait for the outcome.
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            throw TransportError(CURLE_ABORTED_BY_CALLBACK, kSessionClosedText);
        }
        incoming_.push_back(&transfer);
        ++inFlight_;
    }
    wake();
    {
        std::stop_callback onStop(stop, [this, &transfer] {
            transfer.stopRequested.store(true);
            wake();
        });
        std::unique_lock lock(transfer.mutex);
        transfer.finished.wait(lock, [&transfer] { return transfer.done; });
    }
    {
        // Past this block the session may be destroyed: nothing below touches `this`.
        std::lock_guard lock(mutex_);
        --inFlight_;
        idle_.notify_all();
    }

    if (transfer.cancelled) {
        throw CancelledError();
    }
    if (transfer.failureCode != CURLE_OK) {
        throw TransportError(transfer.failureCode, transfer.failure);
    }
    if (transfer.result != CURLE_OK) {
        const auto code = static_cast<CURLcode>(transfer.result);
        std::string text = transfer.errorBuffer;
        throw transportError(code, text.empty() ? curl_easy_strerror(code) : text,
                             transfer.failureFacts, request,
                             std::chrono::milliseconds(kConnectTimeoutMs));
    }
    return std::move(transfer.response);
}

}  // namespace kestovar
