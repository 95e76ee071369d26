/*
 * Streams uploads from, and downloads to, a file descriptor such as standard input or output,
 * where the size is unknown in advance or the target cannot seek. uploadStream reads up to two
 * parts first: a short stream goes as one PUT, and a longer one as a multipart upload in which the
 * reading thread hands parts to a PartQueue whose sender threads PUT them with retries.
 * downloadStream splits the object into ranges fetched by several threads and writes them in
 * order, holding only a bounded window of ranges in memory. Both forward the caller's stop to a
 * group stop source that the first failure also stops.
 */
#include "stream_transfers.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.hpp"
#include "kestovar/xml_element.hpp"

namespace vandrel::cli {

using namespace kestovar;

namespace {

// Three attempts in all: a retry follows after a 1 s pause, then another after 2 s.
constexpr int kAttempts = 3;
constexpr int kPollMilliseconds = 250;
// Download ranges never exceed this, whatever the part size.
constexpr std::int64_t kMaxRange = 64 * kMiB;

// Waits until `fd` is ready for `events`, watching the stop; returns at once for files.
void waitReady(int fd, short events, std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested()) throw CancelledError();
        pollfd entry{fd, events, 0};
        // The timeout brings the loop back to the stop check at least every quarter second.
        int ready = ::poll(&entry, 1, kPollMilliseconds);
        if (ready > 0) return;
        if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category());
    }
}

// Appends up to `wanted` bytes read from `fd` to `buffer`; returns true when the stream ended
// first.
bool readUpTo(int fd, std::string& buffer, std::int64_t wanted, std::stop_token stop) {
    constexpr std::size_t kStep = 1 << 20;
    // The target is relative to what the buffer already holds, so it can be appended to.
    const std::size_t target = buffer.size() + static_cast<std::size_t>(wanted);
    while (buffer.size() < target) {
        waitReady(fd, POLLIN, stop);
        std::size_t have = buffer.size();
        // The buffer grows by at most 1 MiB per read, so memory follows what actually arrives
        // rather than `wanted`.
        buffer.resize(std::min(target, have + kStep));
        ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
        // A failed read returns a negative count and leaves the size as it was.
        buffer.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        // A read of 0 bytes means the stream has ended.
        if (n == 0) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw std::system_error(errno, std::generic_category(),
                                    "Could not read standard input");
        }
    }
    return false;
}

// Writes all of `bytes`; to a pipe or a terminal in pieces it takes without blocking, so a
// reader that stops reading cannot hold up a stop.
void writeAll(int fd, std::string_view bytes, std::stop_token stop) {
    struct stat info {};
    // If fstat fails, fd is treated as a pipe or terminal.
    const bool file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (!bytes.empty()) {
        if (!file) waitReady(fd, POLLOUT, stop);
        std::size_t piece = file ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF);
        ssize_t n = ::write(fd, bytes.data(), piece);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0 && errno == EPIPE) {
            // The reader has gone (`get KEY - | head`): end as other programs of a pipeline
            // do, by the signal. Nothing of a download needs cleaning up.
            std::signal(SIGPIPE, SIG_DFL);
            // With the default action restored, the raised SIGPIPE ends the process, rather than
            // the SIG_IGN set at startup turning it into an error here.
            std::raise(SIGPIPE);
        }
        // A write that moves nothing counts as EIO.
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                    "Could not write to standard output");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool pause(std::chrono::seconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    // The local mutex and condition variable exist only for the stop-aware wait: it lasts
    // `duration`, or less if a stop is requested.
    std::unique_lock lock(mutex);
    return !cv.wait_for(lock, stop, duration, [] { return false; });
}

// Runs `attempt` up to kAttempts times while it fails with something another try may mend
// (the network, the service's 5xx answers).
template <typename Result>
Result withRetries(const std::function<Result()>& attempt, std::stop_token stop) {
    for (int tries = 1;; ++tries) {
        try {
            return attempt();
        } catch (const TransportError& e) {
            // A cancellation is never retried. Exceptions of any other type escape on the first
            // try.
            if (e.isCancellation() || tries == kAttempts) throw;
        } catch (const R2Error& e) {
            // Answers below 500, such as 403 or 404, fail at once.
            if (e.status() < 500 || tries == kAttempts) throw;
        }
        // Example: after a first failure the pause is 1 s, after a second 2 s, and a third failure
        // is rethrown.
        if (!pause(std::chrono::seconds(tries), stop)) throw CancelledError();
    }
}

std::string sendForBody(const R2Client& client, const HttpRequest& request, const RequestBody& body,
                        std::stop_token stop, HttpResponse* response = nullptr) {
    std::string answer;
    HttpResponse received =
        client.httpSession->send(request, body, ResponseSink{&answer, -1}, stop);
    R2Client::check(received, answer);
    // The response is handed back only after check has accepted it.
    if (response) *response = std::move(received);
    return answer;
}

// The parts of one multipart upload, handed from the reader to the senders.
class PartQueue {
public:
    PartQueue(const R2Client& client, std::string bucket, std::string key, std::string uploadID,
              const ProgressCallback& progress, std::stop_token stop)
        : client_(client),
          bucket_(std::move(bucket)),
          key_(std::move(key)),
          uploadID_(std::move(uploadID)),
          progress_(progress),
          forwardStop_(stop, [this] {
              group_.request_stop();
              std::lock_guard lock(mutex_);
              changed_.notify_all();
          }) {
        // At least one sender, even when partConcurrency is 0 or negative.
        for (int i = 0; i < std::max(client.options.partConcurrency, 1); ++i)
            senders_.emplace_back([this] { send(); });
    }
    // Unfinished (an error on the reading side): the parts still queued are dropped.
    ~PartQueue() {
        // Without finish(), the group is stopped so the senders drop the queued parts instead of
        // sending them; close then joins them.
        if (!finished_) group_.request_stop();
        close();
    }

    // Waits for room (one part waits while the others are sent); false once a part failed.
    bool push(int number, std::string bytes) {
        std::unique_lock lock(mutex_);
        // Waiting for an empty queue bounds memory: with partConcurrency 4 and 8 MiB parts, four
        // parts are being sent, one waits here and one is being read, about 48 MiB.
        changed_.wait(lock, [&] { return queue_.empty() || failed(); });
        if (failed()) return false;
        queue_.emplace_back(number, std::move(bytes));
        changed_.notify_all();
        return true;
    }

    // Waits for every part; rethrows the first failure.
    std::map<int, std::string> finish() {
        // Set before close so the destructor does not stop the group. close lets the senders drain
        // the queue before they return.
        finished_ = true;
        close();
        if (error_) std::rethrow_exception(error_);
        // A stopped group without an error means the caller's stop.
        if (group_.stop_requested()) throw CancelledError();
        return etags_;
    }

    std::stop_token stopToken() const { return group_.get_token(); }

private:
    bool failed() const { return error_ != nullptr || group_.stop_requested(); }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        }
        // Each jthread joins as it is destroyed.
        senders_.clear();  // joins
    }

    void send() {
        for (;;) {
            std::pair<int, std::string> part;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !queue_.empty() || closed_ || failed(); });
                // After a failure, the parts still queued are dropped.
                if (queue_.empty() || failed()) return;
                part = std::move(queue_.front());
                queue_.pop_front();
                // Wakes a push waiting for the queue to empty.
                changed_.notify_all();
            }
            try {
                std::string etag = sendPart(part.first, part.second);
                std::lock_guard lock(mutex_);
                etags_[part.first] = std::move(etag);
                sent_ += static_cast<std::int64_t>(part.second.size());
                // Total 0 means unknown. sent_ grows as parts finish, in any order, and the calls
                // never overlap because they run under mutex_.
                if (progress_) progress_(sent_, 0);
            } catch (...) {
                std::lock_guard lock(mutex_);
                // Only the first error is kept; stopping the group makes the other senders and
                // push give up.
                if (!error_) error_ = std::current_exception();
                group_.request_stop();
                changed_.notify_all();
                return;
            }
        }
    }

    std::string sendPart(int number, const std::string& bytes) {
        // The group token, so the failure of another part or the caller's stop cancels this part
        // too.
        std::stop_token stop = group_.get_token();
        return withRetries<std::string>(
            [&] {
                HttpRequest put = client_.request(
                    "PUT", bucket_, key_,
                    {{"partNumber", std::to_string(number)}, {"uploadId", uploadID_}}, {},
                    SigV4Signer::unsignedPayload);
                HttpResponse response;
                sendForBody(client_, put, RequestBody::memory(bytes), stop, &response);
                std::optional<std::string> etag = response.header("ETag");
                // Each part's ETag is kept under its number for the completion request.
                if (!etag) throw R2Error::invalidResponse("Part has no ETag");
                return *etag;
            },
            stop);
    }

    const R2Client& client_;
    const std::string bucket_, key_, uploadID_;
    // A reference: the caller's callback must outlive the queue, as it does in multipartStream.
    const ProgressCallback& progress_;
    std::stop_source group_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Declared after group_, mutex_ and changed_, which the callback uses; a stop_callback runs at
    // once during construction if the stop was already requested.
    std::stop_callback<std::function<void()>> forwardStop_;
    std::deque<std::pair<int, std::string>> queue_;
    bool closed_ = false;
    bool finished_ = false;
    std::exception_ptr error_;
    std::map<int, std::string> etags_;
    std::int64_t sent_ = 0;
    std::vector<std::jthread> senders_;
};

void multipartStream(const R2Client& client, int fd, std::string head, const std::string& bucket,
                     const std::string& key, const std::optional<std::string>& contentType,
                     const ProgressCallback& progress, std::stop_token stop) {
    HeaderMap headers;
    if (contentType) headers["Content-Type"] = *contentType;
    // POST with ?uploads opens the multipart upload; the XML answer carries its UploadId.
    XMLElement created =
        XMLElement::parse(sendForBody(client,
                                      client.request("POST", bucket, key, {{"uploads", ""}},
                                                     headers, SigV4Signer::emptyPayloadHash()),
                                      RequestBody::none(), stop));
    std::optional<std::string> uploadID = created.childText("UploadId");
    if (!uploadID) throw R2Error::invalidResponse("No UploadId");

    const std::int64_t partSize = client.options.partSize;
    std::int64_t total = 0;  // bytes read from the stream
    try {
        std::map<int, std::string> etags;
        {
            PartQueue queue(client, bucket, key, *uploadID, progress, stop);
            // The two parts already read, then one part at a time until the stream ends.
            const bool ended = head.size() < static_cast<std::size_t>(2 * partSize);
            total = static_cast<std::int64_t>(head.size());
            std::string second = head.substr(static_cast<std::size_t>(partSize));
            head.resize(static_cast<std::size_t>(partSize));
            bool more =
                queue.push(1, std::move(head)) && queue.push(2, std::move(second)) && !ended;
            for (int number = 3; more; ++number) {
                std::string next;
                try {
                    more = !readUpTo(fd, next, partSize, queue.stopToken());
                } catch (const CancelledError&) {
                    // readUpTo reports a stopped queue token as CancelledError.
                    break;  // a part failed or the caller stopped: finish() says which
                }
                // A stream that ended exactly on a part boundary sends no empty part.
                if (next.empty()) break;
                total += static_cast<std::int64_t>(next.size());
                // Checked after the read, so a stream that fits exactly in kMaximumParts parts
                // still succeeds.
                if (number > kMaximumParts) {
                    throw std::runtime_error(
                        "standard input is longer than " + std::to_string(kMaximumParts) +
                        " parts of " + std::to_string(partSize / kMiB) +
                        " MiB, the most one upload can have; use a larger --part-size");
                }
                // push returns false once a part has failed; `&& more` ends the loop after the
                // last, short part.
                more = queue.push(number, std::move(next)) && more;
            }
            // The queue's scope closes here, so every sender has been joined before the upload is
            // completed.
            etags = queue.finish();
        }
        client.completeMultipartUpload(bucket, key, *uploadID, etags, total, stop);
    } catch (...) {
        // The parts sent so far cost storage until the upload is aborted, so the abort goes
        // out even when the caller has been stopped.
        try {
            // No stop token is passed, so the abort still goes out after the caller's stop.
            client.abortMultipartUpload(bucket, key, *uploadID);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

void uploadStream(const R2Client& client, int fd, const std::string& bucket, const std::string& key,
                  const std::optional<std::string>& contentType, const ProgressCallback& progress,
                  std::stop_token stop) {
    const std::int64_t partSize = client.options.partSize;
    std::string head;
    // The end-of-stream flag is not needed: the size alone decides below.
    readUpTo(fd, head, 2 * partSize, stop);
    const auto size = static_cast<std::int64_t>(head.size());
    // Example with 8 MiB parts: a 10 MiB stream goes as one PUT, and one of 16 MiB or more goes as
    // multipart. A head over kMaximumSinglePut also goes as multipart.
    if (size < 2 * partSize && size <= kMaximumSinglePut) {
        HeaderMap headers;
        if (contentType) headers["Content-Type"] = *contentType;
        sendForBody(client,
                    client.request("PUT", bucket, key, {}, headers, SigV4Signer::unsignedPayload),
                    RequestBody::memory(head), stop);
        // Progress is reported once, as complete, after the PUT returns.
        if (progress) progress(size, size);
        return;
    }
    multipartStream(client, fd, std::move(head), bucket, key, contentType, progress, stop);
}

void downloadStream(const R2Client& client, const std::string& bucket, const std::string& key,
                    int fd, const ProgressCallback& progress, std::stop_token stop) {
    // The size sets the ranges, and the ETag is sent with If-Match so that every range comes from
    // the same version.
    R2ObjectHead head = client.headObject(bucket, key, stop);
    const std::int64_t size = head.size;
    // At most `window` ranges wait in memory, so a large part size does not make them huge.
    const std::int64_t rangeSize = std::min<std::int64_t>(client.options.partSize, kMaxRange);
    // Rounds up. Example: 100 MiB in 64 MiB ranges makes 2 ranges. An empty object makes 0 ranges,
    // so no fetcher starts and nothing is written.
    const std::int64_t ranges = (size + rangeSize - 1) / rangeSize;
    const std::int64_t window = std::max(client.options.partConcurrency, 1);
    if (progress) progress(0, size);

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, std::string> fetched;  // range number → bytes, until written
    std::int64_t nextToTake = 0, nextToWrite = 0;
    std::exception_ptr error;
    std::stop_source group;
    // Notifying under the lock keeps a waiter that has just tested its predicate from missing the
    // stop.
    std::stop_callback forwardStop(stop, [&] {
        group.request_stop();
        std::lock_guard lock(mutex);
        changed.notify_all();
    });

    auto fetch = [&](std::int64_t number) {
        const std::int64_t first = number * rangeSize;
        // last is inclusive. Example: range 1 of a 100 MiB object with 64 MiB ranges asks for
        // bytes 67108864 through 104857599.
        const std::int64_t last = std::min(size, first + rangeSize) - 1;
        HeaderMap headers{{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}};
        if (head.etag) headers["If-Match"] = *head.etag;
        const std::int64_t length = last - first + 1;
        return withRetries<std::string>(
            [&] {
                // At most the range asked for, and nothing of an answer that is not a range.
                std::string bytes;
                HttpResponse response = client.httpSession->send(
                    client.request("GET", bucket, key, {}, headers,
                                   SigV4Signer::emptyPayloadHash()),
                    RequestBody::none(),
                    ResponseSink{.memory = &bytes, .limit = length, .partialOnly = true},
                    group.get_token());
                // The If-Match above, or a service that ignores it: another version.
                const std::optional<std::string> range = response.header("Content-Range");
                // 412 means If-Match failed. A 206 with another ETag, or another total after the
                // slash, also means a different version.
                if (response.status == 412 ||
                    (response.status == 206 &&
                     ((head.etag && response.header("ETag") != head.etag) ||
                      (range && !range->ends_with("/" + std::to_string(size)))))) {
                    throw std::runtime_error("The object changed during the download");
                }
                // Other error statuses throw here, before the stricter range check below.
                R2Client::check(response, bytes);
                // A 200 carrying the whole object, a body that was cut, or an exact Content-Range
                // mismatch are all rejected.
                if (response.status != 206 || response.cut ||
                    range != "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                 std::to_string(size) ||
                    static_cast<std::int64_t>(bytes.size()) != length) {
                    throw R2Error::invalidResponse(
                        "The server sent a different byte range than asked for");
                }
                return bytes;
            },
            group.get_token());
    };
    // Fetchers stay at most `window` ranges ahead of the writer.
    auto fetcher = [&] {
        for (;;) {
            std::int64_t number;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    // Example with window 4 and nextToWrite 2: ranges up to 5 may be taken, and
                    // range 6 waits until range 2 is written.
                    return error || group.stop_requested() || nextToTake >= ranges ||
                           nextToTake < nextToWrite + window;
                });
                if (error || group.stop_requested() || nextToTake >= ranges) return;
                number = nextToTake++;
            }
            try {
                std::string bytes = fetch(number);
                std::lock_guard lock(mutex);
                fetched[number] = std::move(bytes);
                changed.notify_all();
            } catch (...) {
                std::lock_guard lock(mutex);
                // Only the first error is kept; stopping the group ends the other fetchers and the
                // writer.
                if (!error) error = std::current_exception();
                group.request_stop();
                changed.notify_all();
                return;
            }
        }
    };
    {
        // The jthreads join when this block ends, so every fetcher has stopped before the error is
        // examined.
        std::vector<std::jthread> fetchers;
        // No more fetchers than there are ranges.
        for (std::int64_t i = 0; i < std::min(window, ranges); ++i)
            fetchers.emplace_back(fetcher);
        try {
            // The calling thread is the writer and writes ranges strictly in number order.
            for (std::int64_t written = 0; nextToWrite < ranges;) {
                std::string bytes;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] {
                        return error || group.stop_requested() || fetched.contains(nextToWrite);
                    });
                    if (error || group.stop_requested()) break;
                    bytes = std::move(fetched[nextToWrite]);
                    fetched.erase(nextToWrite);
                }
                // Written outside the lock, so the fetchers can keep storing ranges meanwhile.
                writeAll(fd, bytes, group.get_token());
                written += static_cast<std::int64_t>(bytes.size());
                if (progress) progress(written, size);
                std::lock_guard lock(mutex);
                // Advanced only after the write, so a range counts against the window until it is
                // on fd.
                ++nextToWrite;
                changed.notify_all();
            }
        } catch (...) {
            // The writer's own failure, a write error or a stop seen in waitReady, is recorded
            // like a fetcher's.
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
            group.request_stop();
            changed.notify_all();
        }
    }
    // An error takes precedence over a cancellation.
    if (error) std::rethrow_exception(error);
    // Without an error, the group was stopped only by the caller's stop, which becomes
    // CancelledError.
    if (stop.stop_requested()) throw CancelledError();
}

}  // namespace vandrel::cli
