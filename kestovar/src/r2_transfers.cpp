// Uploads (single and multipart) and downloads of R2Client.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "kestovar/crypto.hpp"
#include "kestovar/local_folder.hpp"
#include "kestovar/r2_client.hpp"
#include "kestovar/task_watcher.hpp"
#include "kestovar/upload_estimate.hpp"
#include "kestovar/xml_element.hpp"
#include "transfer_checks.hpp"

namespace kestovar {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kPartAttempts = 3;
constexpr std::int64_t kMaximumParts = 10'000;
constexpr std::int64_t kMiB = 1'048'576;
// The abort of a failed upload must not hold up a cancelled caller for long.
constexpr auto kAbortTimeout = R2Client::kAbortTimeout;
constexpr auto kStopGrace = R2Client::kStopGrace;

std::system_error fileError(const std::string& what, const std::string& path) {
    return std::system_error(errno, std::generic_category(), what + " \"" + path + "\"");
}

// Whether a transfer that failed with `error` is worth continuing later: a stop, a network
// failure, a server error or a busy server says nothing against the bytes already sent or
// written. Anything else (the object or upload gone, a refusal, a local file error, a failed
// check) does.
bool worthKeeping(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (const TransportError&) {
        return true;
    } catch (const R2Error& e) {
        return e.status() >= 500 || e.status() == 429;
    } catch (...) {
        return false;
    }
}

// Counts a transfer checked by the MD5 digests of its ETags, or by its size only.
void tally(const R2Client& client, bool compared) {
    if (!client.verifyCounts) return;
    ++(compared ? client.verifyCounts->compared : client.verifyCounts->bySizeOnly);
}

// Closes a descriptor on every path.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `length` bytes at `offset`; fewer when the file has become shorter.
void readRange(int fd, std::int64_t offset, std::int64_t length, std::string& buffer,
               const std::string& path) {
    buffer.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileError("Could not read", path);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    buffer.resize(done);
}

// Waits for `duration` unless the stop is requested first; returns false when stopped.
bool pause(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

// After failed attempt `attempt` (from 0) of a part or a byte range: rethrows `error` when
// trying again cannot help (a stop, or the last attempt), otherwise waits a little longer
// after each attempt before the next one.
void retryAfter(const std::exception_ptr& error, int attempt, std::stop_token stop) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        throw;
    } catch (const TransportError& e) {
        if (e.isCancellation() || attempt + 1 == kPartAttempts) throw;
    } catch (...) {
        if (attempt + 1 == kPartAttempts) throw;
    }
    if (!pause(std::chrono::seconds(attempt + 1), stop)) throw CancelledError();
}

// A stop token for a request that must not be cut short the moment the caller stops: it
// fires only once `grace` has passed after a stop of `caller`, or never when the request ends
// first. Lives on the stack of the code that sends the request.
class GraceStop {
public:
    GraceStop(std::stop_token caller, std::chrono::milliseconds grace)
        : watchdog_([this, caller, grace](std::stop_token done) {
              std::mutex mutex;
              std::condition_variable_any cv;
              std::stop_callback wakeOnCaller(caller, [&] {
                  std::lock_guard wakeLock(mutex);
                  cv.notify_all();
              });
              std::unique_lock lock(mutex);
              // Until the caller stops (or the request ends), then at most `grace` more.
              cv.wait(lock, done, [&] { return caller.stop_requested(); });
              if (done.stop_requested()) return;
              cv.wait_for(lock, done, grace, [] { return false; });
              if (!done.stop_requested()) source_.request_stop();
          }) {}
    ~GraceStop() {
        watchdog_.request_stop();
        watchdog_.join();
    }
    GraceStop(const GraceStop&) = delete;
    GraceStop& operator=(const GraceStop&) = delete;

    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
    std::jthread watchdog_;
};

// The permission bits a newly created file gets under the process's umask (read once).
mode_t newFileMode() {
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("Umask:")) {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            }
        }
        return static_cast<mode_t>(0644);
    }();
    return mode;
}

}  // namespace

// The parts of one multipart upload, sent options.partConcurrency at a time. Each worker takes
// the next part number when its previous part has ended, so parts start in ascending order;
// the parts run as a group: the first failure stops the others. Parts in `kept` (sent by an
// earlier run, their ETags already checked against the file) are not sent again. Every part's
// ETag is compared with the MD5 of the bytes sent.
class R2Client::PartUploads {
public:
    PartUploads(const R2Client& client, const std::string& file, std::int64_t size,
                std::int64_t partSize, const std::string& uploadID, const std::string& bucket,
                const std::string& key, const ProgressCallback& progress, std::stop_token stop,
                const std::map<int, std::string>& kept = {})
        : client_(client),
          file_(file),
          size_(size),
          partSize_(partSize),
          partCount_(static_cast<int>((size + partSize - 1) / partSize)),
          uploadID_(uploadID),
          bucket_(bucket),
          key_(key),
          progress_(progress),
          stop_(stop),
          estimate_(size),
          forwardStop_(stop, [this] { group_.request_stop(); }),
          kept_(kept),
          etags_(kept) {}

    // Sends every part; returns their ETags by part number.
    std::map<int, std::string> run() {
        input_.fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (input_.fd < 0) throw fileError("Could not read", file_);
        // Parts an earlier run already sent count as done from the start.
        for (const auto& [number, etag] : kept_) {
            const std::int64_t length = std::min(partSize_, size_ - (number - 1) * partSize_);
            report(number, length, PartEvent{PartEvent::Kind::started});
            report(number, length, PartEvent{PartEvent::Kind::finished});
        }
        {
            std::vector<std::jthread> workers;
            for (int i = 0; i < std::min(partCount_, client_.options.partConcurrency); ++i) {
                workers.emplace_back([this] { work(); });
            }
        }
        if (firstError_) std::rethrow_exception(firstError_);
        if (stop_.stop_requested()) throw CancelledError();
        return etags_;
    }

private:
    void work() {
        std::string buffer;
        for (;;) {
            int number;
            {
                std::lock_guard lock(mutex_);
                while (next_ <= partCount_ && kept_.contains(next_))
                    ++next_;
                if (firstError_ || next_ > partCount_ || group_.stop_requested()) return;
                number = next_++;
            }
            try {
                std::string etag = send(number, buffer);
                std::lock_guard lock(mutex_);
                etags_[number] = std::move(etag);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!firstError_) firstError_ = std::current_exception();
                group_.request_stop();
                return;
            }
        }
    }

    // Reads part `number` into `buffer` and sends it, up to kPartAttempts times; returns its
    // ETag once it has been compared with the MD5 of the bytes sent.
    std::string send(int number, std::string& buffer) {
        const std::int64_t offset = (number - 1) * partSize_;
        const std::int64_t length = std::min(partSize_, size_ - offset);
        readRange(input_.fd, offset, length, buffer, file_);
        if (static_cast<std::int64_t>(buffer.size()) != length) {
            // Sending the short part would store a truncated object as a success.
            throw std::runtime_error("The file \"" + file_ + "\" became shorter during the upload");
        }
        const std::string md5 = crypto::md5(buffer);
        report(number, length, PartEvent{PartEvent::Kind::started});
        std::stop_token stop = group_.get_token();
        for (int attempt = 0;; ++attempt) {
            HttpRequest put =
                client_.request("PUT", bucket_, key_,
                                {{"partNumber", std::to_string(number)}, {"uploadId", uploadID_}},
                                {}, SigV4Signer::unsignedPayload);
            TransferCounters counters;
            TaskWatcher watcher([&] {
                report(number, length, PartEvent{PartEvent::Kind::sent, counters.sent.load()});
            });
            std::exception_ptr error;
            std::optional<std::string> etag;
            try {
                std::string answer;
                HttpResponse response = client_.httpSession->send(
                    put, RequestBody::memory(buffer), ResponseSink{&answer, -1}, stop, &counters);
                check(response, answer);
                watcher.stop();
                etag = response.header("ETag");
                if (!etag) throw R2Error::invalidResponse("Part has no ETag");
                report(number, length, PartEvent{PartEvent::Kind::finished});
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                // A mismatch fails the upload at once: the service stored other bytes than
                // were read from the file, and sending them again would not tell why.
                checkUploadedETag(*etag, md5);
                return *etag;
            }
            watcher.stop();
            report(number, length, PartEvent{PartEvent::Kind::restarted});
            retryAfter(error, attempt, stop);
        }
    }

    void report(int number, std::int64_t length, PartEvent event) {
        std::int64_t value;
        {
            std::lock_guard lock(estimateLock_);
            auto now = SteadyClock::now();
            switch (event.kind) {
                case PartEvent::Kind::started:
                    estimate_.start(number, length, now);
                    break;
                case PartEvent::Kind::sent:
                    estimate_.sent(number, event.bytes);
                    break;
                case PartEvent::Kind::finished:
                    estimate_.finish(number, now);
                    break;
                case PartEvent::Kind::restarted:
                    estimate_.restart(number, now);
                    break;
            }
            value = estimate_.estimate(now);
        }
        if (progress_) progress_(value, size_);
    }

    const R2Client& client_;
    const std::string& file_;
    const std::int64_t size_, partSize_;
    const int partCount_;
    const std::string &uploadID_, &bucket_, &key_;
    const ProgressCallback& progress_;
    const std::stop_token stop_;
    FileDescriptor input_;

    std::mutex estimateLock_;
    UploadEstimate estimate_;

    std::stop_source group_;
    std::stop_callback<std::function<void()>> forwardStop_;
    const std::map<int, std::string>& kept_;
    std::mutex mutex_;
    int next_ = 1;
    std::exception_ptr firstError_;
    std::map<int, std::string> etags_;
};

std::int64_t R2Client::multipartPartSize(std::int64_t size, std::int64_t configured) {
    std::int64_t minimum = (size + kMaximumParts - 1) / kMaximumParts;
    minimum = (minimum + kMiB - 1) / kMiB * kMiB;
    return std::max(minimum, configured);
}

void R2Client::upload(const std::string& file, const std::string& bucket, const std::string& key,
                      const std::optional<std::string>& contentType, ProgressCallback progress,
                      std::stop_token stop) const {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) throw fileError("Could not read", file);
    if (S_ISDIR(info.st_mode)) {
        throw std::system_error(EISDIR, std::generic_category(), "Could not read \"" + file + "\"");
    }
    const std::int64_t size = info.st_size;
    if (size >= 2 * options.partSize) {
        multipartUpload(file, size, bucket, key, contentType, progress, stop);
    } else {
        singleUpload(file, size, bucket, key, contentType, progress, stop);
    }
}

void R2Client::singleUpload(const std::string& file, std::int64_t size, const std::string& bucket,
                            const std::string& key, const std::optional<std::string>& contentType,
                            const ProgressCallback& progress, std::stop_token stop) const {
    // The service refuses a body that disagrees with Content-MD5; its ETag is checked too.
    std::string md5;
    {
        FileDescriptor input{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
        if (input.fd < 0) throw fileError("Could not read", file);
        md5 = md5OfFile(input.fd, 0, size, file);
    }
    HeaderMap headers{{"Content-MD5", crypto::base64(md5)}};
    if (contentType) headers["Content-Type"] = *contentType;
    HttpRequest put = request("PUT", bucket, key, {}, headers, SigV4Signer::unsignedPayload);

    std::mutex estimateLock;
    UploadEstimate estimate(size);
    estimate.start(1, size, SteadyClock::now());
    TransferCounters counters;
    TaskWatcher watcher([&] {
        std::int64_t value;
        {
            std::lock_guard lock(estimateLock);
            auto now = SteadyClock::now();
            estimate.sent(1, counters.sent.load());
            value = estimate.estimate(now);
        }
        if (progress) progress(value, size);
    });
    std::string answer;
    HttpResponse response = httpSession->send(put, RequestBody::file(file, 0, size),
                                              ResponseSink{&answer, -1}, stop, &counters);
    watcher.stop();
    check(response, answer);
    tally(*this, checkUploadedETag(response.header("ETag").value_or(""), md5));
    if (progress) progress(size, size);
}

void R2Client::multipartUpload(const std::string& file, std::int64_t size,
                               const std::string& bucket, const std::string& key,
                               const std::optional<std::string>& contentType,
                               const ProgressCallback& progress, std::stop_token stop) const {
    HeaderMap headers;
    if (contentType) headers["Content-Type"] = *contentType;
    if (stop.stop_requested()) throw CancelledError();
    const std::int64_t partSize = multipartPartSize(size, options.partSize);
    std::optional<std::string> uploadID;
    std::map<int, std::string> kept;
    UnfinishedUpload record;
    bool recorded = false;  // whether a later run can find the upload
    if (unfinished) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) throw fileError("Could not read", file);
        record.account = owner;
        record.bucket = bucket;
        record.key = key;
        std::error_code ignored;
        record.file = std::filesystem::absolute(file, ignored).string();
        record.fileSize = size;
        record.fileModified =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        record.partSize = partSize;
        record.contentType = contentType;
        record.started = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        uploadID = resumableUpload(record, kept, stop);
        recorded = uploadID.has_value();
    }
    if (!uploadID) {
        // Once the creation has gone out, the service may open the upload whatever happens
        // here: a stop waits (for a bounded time) for its answer, so that the upload it
        // opened can be aborted below instead of staying open.
        GraceStop creation(stop, kStopGrace);
        XMLElement created =
            XMLElement::parse(sendForBody(request("POST", bucket, key, {{"uploads", ""}}, headers,
                                                  SigV4Signer::emptyPayloadHash()),
                                          creation.token()));
        uploadID = created.childText("UploadId");
        if (!uploadID) throw R2Error::invalidResponse("No UploadId");
        if (unfinished) {
            record.uploadID = *uploadID;
            try {
                unfinished->put(record);
                recorded = true;
            } catch (...) {
                // Without a writable record the upload still goes; it just cannot be continued.
            }
        }
    }

    // Once the upload has been completed or aborted there is nothing left to continue.
    auto forget = [&] {
        if (!unfinished) return;
        try {
            unfinished->removeUpload(*uploadID);
        } catch (...) {
        }
    };
    try {
        if (stop.stop_requested()) throw CancelledError();
        auto etags =
            PartUploads(*this, file, size, partSize, *uploadID, bucket, key, progress, stop, kept)
                .run();
        completeMultipartUpload(bucket, key, *uploadID, etags, size, stop);
        forget();
    } catch (...) {
        // What was sent stays open for a later run when the caller is going away, or when the
        // network or the service failed (a laptop gone to sleep, an outage): a later upload of
        // the same file continues it. A caller's stop, or any other failure, ends it here.
        const bool keep = stop.stop_requested() ? keepWhenStopped && keepWhenStopped->load()
                                                : worthKeeping(std::current_exception());
        if (recorded && keep) throw;
        forget();
        // Open uploads keep their parts (and their cost) on the service, so the abort goes
        // out even when the caller has been cancelled.
        try {
            abortMultipartUpload(bucket, key, *uploadID);
        } catch (...) {
        }
        throw;
    }
}

namespace {

// The ETag the service gives an object completed from parts with these ETags: the MD5 of the
// parts' MD5s, then "-" and the number of parts. Nothing when a part's ETag is not an MD5.
std::optional<std::string> multipartETag(const std::map<int, std::string>& etags) {
    std::string digests;
    for (const auto& [number, quoted] : etags) {
        std::string_view etag = quoted;
        if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') {
            etag = etag.substr(1, etag.size() - 2);
        }
        if (etag.size() != 32) return std::nullopt;
        for (std::size_t i = 0; i < 32; i += 2) {
            auto digit = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int high = digit(etag[i]), low = digit(etag[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            digests.push_back(static_cast<char>(high * 16 + low));
        }
    }
    return "\"" + crypto::hex(crypto::md5(digests)) + "-" + std::to_string(etags.size()) + "\"";
}

}  // namespace

bool R2Client::completeMultipartUpload(const std::string& bucket, const std::string& key,
                                       const std::string& uploadID,
                                       const std::map<int, std::string>& etags, std::int64_t size,
                                       std::stop_token stop) const {
    std::string body = "<CompleteMultipartUpload>";
    for (const auto& [number, etag] : etags) {
        body += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>" +
                xmlEscape(etag) + "</ETag></Part>";
    }
    body += "</CompleteMultipartUpload>";
    if (stop.stop_requested()) throw CancelledError();
    // Once the completion has gone out the object may be stored whatever happens here, so a
    // stop waits (for a bounded time) for the answer and reports what the service did.
    GraceStop completion(stop, kStopGrace);
    std::string answer;
    try {
        answer = sendForBody(
            request("POST", bucket, key, {{"uploadId", uploadID}},
                    {{"Content-Type", "application/xml"}}, SigV4Signer::sha256Hex(body)),
            completion.token(), RequestBody::memory(body));
    } catch (const TransportError& e) {
        // No answer (say the connection dropped): the service may have stored the object
        // all the same. Only an upload it still holds open is a failure (and is aborted).
        if (e.isCancellation() || !storedAfterAll(bucket, key, uploadID, etags, size)) throw;
        // The stored object's ETag was compared with the parts' where they all carry MD5s.
        const bool compared = multipartETag(etags).has_value();
        tally(*this, compared);
        return compared;
    }
    XMLElement completed = XMLElement::parse(answer);  // an unreadable answer fails the upload
    throwErrorDocument(answer);
    const bool compared = checkCompletedETag(completed.childText("ETag").value_or(""), etags);
    tally(*this, compared);
    return compared;
}

bool R2Client::storedAfterAll(const std::string& bucket, const std::string& key,
                              const std::string& uploadID, const std::map<int, std::string>& etags,
                              std::int64_t size) const {
    try {
        HttpRequest parts = request("GET", bucket, key, {{"uploadId", uploadID}}, {},
                                    SigV4Signer::emptyPayloadHash());
        parts.idleTimeout = kAbortTimeout;
        parts.totalTimeout = kAbortTimeout;
        std::string answer;
        HttpResponse listed =
            httpSession->send(parts, RequestBody::none(), ResponseSink{&answer, -1}, {});
        // The upload is still open: its completion did not happen.
        if (listed.status >= 200 && listed.status <= 299) return false;
        try {
            check(listed, answer);
        } catch (const R2Error& e) {
            if (e.code() != "NoSuchUpload") return false;
        }
        // The upload is gone: completed, unless someone else aborted it. The object under
        // the key tells which.
        HttpRequest head = request("HEAD", bucket, key, {}, {}, SigV4Signer::emptyPayloadHash());
        head.idleTimeout = kAbortTimeout;
        head.totalTimeout = kAbortTimeout;
        const HttpResponse stored = httpSession->send(head, RequestBody::none(), {}, {});
        if (stored.status < 200 || stored.status > 299) return false;
        if (const std::optional<std::string> expected = multipartETag(etags)) {
            return stored.header("ETag") == expected;
        }
        return parseInt64(stored.header("Content-Length").value_or("")) == size;
    } catch (...) {
        return false;  // what the service holds is unknown: the completion stays a failure
    }
}

std::map<int, std::pair<std::string, std::int64_t>> R2Client::listParts(
    const std::string& bucket, const std::string& key, const std::string& uploadID,
    std::stop_token stop) const {
    std::map<int, std::pair<std::string, std::int64_t>> parts;
    std::string marker;
    for (int page = 0; page < 11; ++page) {  // 10,000 parts at 1000 a page
        QueryItems query{{"uploadId", uploadID}};
        if (!marker.empty()) query.emplace_back("part-number-marker", marker);
        XMLElement root = XMLElement::parse(sendForBody(
            request("GET", bucket, key, query, {}, SigV4Signer::emptyPayloadHash()), stop));
        for (const XMLElement* part : root.all("Part")) {
            const std::int64_t number = parseInt64(part->childText("PartNumber").value_or(""));
            if (number < 1 || number > kMaximumParts) continue;
            parts[static_cast<int>(number)] = {part->childText("ETag").value_or(""),
                                               parseInt64(part->childText("Size").value_or(""))};
        }
        if (root.childText("IsTruncated") != "true") return parts;
        std::string next = root.childText("NextPartNumberMarker").value_or("");
        if (next.empty() || next == marker) break;
        marker = std::move(next);
    }
    throw R2Error::invalidResponse("The list of parts does not end");
}

std::optional<std::string> R2Client::resumableUpload(const UnfinishedUpload& identity,
                                                     std::map<int, std::string>& kept,
                                                     std::stop_token stop) const {
    std::optional<UnfinishedUpload> candidate;
    for (const UnfinishedUpload& u : unfinished->load().uploads) {
        if (u.account != identity.account || u.bucket != identity.bucket || u.key != identity.key ||
            u.file != identity.file) {
            continue;
        }
        if (resume && !candidate && u.fileSize == identity.fileSize &&
            u.fileModified == identity.fileModified && u.partSize == identity.partSize &&
            u.contentType == identity.contentType) {
            candidate = u;
            continue;
        }
        // The file has changed since (or starting over was asked for): its parts are of no
        // use, and an open upload keeps costing until it is aborted.
        try {
            abortMultipartUpload(u.bucket, u.key, u.uploadID);
        } catch (...) {
        }
        unfinished->removeUpload(u.uploadID);
    }
    if (!candidate) return std::nullopt;

    std::map<int, std::pair<std::string, std::int64_t>> parts;
    try {
        parts = listParts(identity.bucket, identity.key, candidate->uploadID, stop);
    } catch (const R2Error& e) {
        if (e.status() != 404) throw;
        unfinished->removeUpload(candidate->uploadID);  // completed, aborted or expired
        return std::nullopt;
    }
    // A part is kept only when it holds the same bytes as the file holds there now.
    FileDescriptor input{::open(identity.file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0) throw fileError("Could not read", identity.file);
    const std::int64_t partCount = (identity.fileSize + identity.partSize - 1) / identity.partSize;
    for (const auto& [number, part] : parts) {
        if (stop.stop_requested()) throw CancelledError();
        const std::int64_t offset = (number - 1) * identity.partSize;
        const std::int64_t length = std::min(identity.partSize, identity.fileSize - offset);
        const std::optional<ETagDigest> digest = etagDigest(part.first);
        if (number > partCount || part.second != length || !digest || digest->parts != 0) {
            continue;
        }
        if (crypto::hex(md5OfFile(input.fd, offset, length, identity.file)) == digest->md5Hex) {
            kept[number] = part.first;
        }
    }
    return candidate->uploadID;
}

int R2Client::abortStaleUploads(std::int64_t before) const {
    if (!unfinished) return 0;
    int aborted = 0;
    for (const UnfinishedUpload& u : unfinished->load().uploads) {
        if (u.account != owner || u.started >= before) continue;
        try {
            abortMultipartUpload(u.bucket, u.key, u.uploadID);
        } catch (...) {
        }
        unfinished->removeUpload(u.uploadID);
        ++aborted;
    }
    return aborted;
}

void R2Client::abortMultipartUpload(const std::string& bucket, const std::string& key,
                                    const std::string& uploadID) const {
    HttpRequest abort = request("DELETE", bucket, key, {{"uploadId", uploadID}}, {},
                                SigV4Signer::emptyPayloadHash());
    abort.idleTimeout = kAbortTimeout;
    abort.totalTimeout = kAbortTimeout;
    sendForBody(abort, std::stop_token{});
}

std::vector<std::pair<std::int64_t, std::int64_t>> R2Client::downloadRanges(std::int64_t total,
                                                                            std::int64_t partSize) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    const std::int64_t first = std::min(total, 2 * partSize);
    ranges.emplace_back(0, first);
    const std::int64_t rest = total - first;
    if (rest <= 0) return ranges;
    // The first request and at most 9,999 more.
    std::int64_t length = (rest + kMaximumParts - 2) / (kMaximumParts - 1);
    length = std::max((length + kMiB - 1) / kMiB * kMiB, partSize);
    ranges.reserve(static_cast<std::size_t>(1 + (rest + length - 1) / length));
    for (std::int64_t offset = first; offset < total; offset += length) {
        ranges.emplace_back(offset, std::min(length, total - offset));
    }
    return ranges;
}

namespace {

// A response's "Content-Range: bytes FIRST-LAST/TOTAL".
struct ContentRange {
    std::int64_t first = -1, last = -1, total = -1;
};

std::optional<ContentRange> parseContentRange(const std::optional<std::string>& header) {
    if (!header || !header->starts_with("bytes ")) return std::nullopt;
    std::string_view text = std::string_view(*header).substr(6);
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    auto number = [](std::string_view digits) -> std::int64_t {
        if (digits.empty() || digits.size() > 18) return -1;
        std::int64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    ContentRange range{number(text.substr(0, dash)),
                       number(text.substr(dash + 1, slash - dash - 1)),
                       number(text.substr(slash + 1))};
    if (range.first < 0 || range.last < range.first || range.total <= range.last) {
        return std::nullopt;
    }
    return range;
}

// The start of an error document that a failed answer wrote into the file at `offset`.
std::string readBack(int fd, std::int64_t offset, std::int64_t length) {
    std::string body;
    constexpr std::int64_t kLimit = 64 * 1024;  // an error document is small
    body.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, kLimit)));
    ssize_t n = ::pread(fd, body.data(), body.size(), static_cast<off_t>(offset));
    body.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return body;
}

// How many bytes an answer wrote through `fd` since it stood at `start`.
std::int64_t writtenSince(int fd, std::int64_t start) {
    return static_cast<std::int64_t>(::lseek(fd, 0, SEEK_CUR)) - start;
}

// Empties the file behind `fd` and puts its offset back at its start.
void startOver(int fd, const std::string& path) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        throw fileError("Could not write", path);
    }
}

// Throws the service's error when `response` is not a success; its body went to `fd` from
// `offset`.
void checkWritten(const HttpResponse& response, int fd, std::int64_t offset) {
    if (response.status < 200 || response.status > 299) {
        R2Client::check(response, readBack(fd, offset, writtenSince(fd, offset)));
    }
}

// The range answer was not the bytes asked for. What it wrote may lie outside its own
// range, so the download cannot go on.
struct WrongRange : std::runtime_error {
    WrongRange() : std::runtime_error("The server sent a different byte range than asked for") {}
};

// The object is no longer the one the first answer came from.
struct ObjectChanged : std::runtime_error {
    ObjectChanged() : std::runtime_error("The object changed during the download") {}
};

// Which object version the first answer of a ranged download came from: every later range
// must come from the same one, or the file would mix two versions.
struct ObjectVersion {
    std::int64_t total = 0;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;  // compared only when there is no ETag

    static ObjectVersion of(const HttpResponse& response, std::int64_t total) {
        return {total, response.header("ETag"), response.header("Last-Modified")};
    }
    // Whether later answers can be told apart from another version at all.
    bool identifiable() const { return etag || lastModified; }
    // Throws ObjectChanged when `response` (whose Content-Range said `total`) comes from
    // another version.
    void requireSame(const HttpResponse& response, std::int64_t answerTotal) const {
        const bool same =
            answerTotal == total && (etag ? response.header("ETag") == etag
                                          : response.header("Last-Modified") == lastModified);
        if (!same) throw ObjectChanged();
    }
};

// A byte count as a header gives it: digits only, nothing else.
std::optional<std::int64_t> byteCount(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 18 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return parseInt64(*text);
}

// The size of part `number` of the multipart object version `etag` (whose digest is `digest`),
// asked of the service by a HEAD with partNumber. Nothing when the answer is not about that
// part of that version (a service that does not support the question, an error, another
// version, a network failure): the question could not be asked. A stop throws CancelledError.
std::optional<std::int64_t> partSizeOf(const R2Client& client, const std::string& bucket,
                                       const std::string& key, int number, const std::string& etag,
                                       const ETagDigest& digest, std::stop_token stop) {
    HttpResponse head;
    try {
        head = client.httpSession->send(
            client.request("HEAD", bucket, key, {{"partNumber", std::to_string(number)}},
                           {{"If-Match", etag}}, SigV4Signer::emptyPayloadHash()),
            RequestBody::none(), {}, stop);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        if (stop.stop_requested()) throw CancelledError();
        return std::nullopt;
    }
    if (head.status != 200 && head.status != 206) return std::nullopt;
    const std::optional<std::int64_t> parts = byteCount(head.header("x-amz-mp-parts-count"));
    const std::optional<ETagDigest> answered = etagDigest(head.header("ETag").value_or(""));
    if (!parts || *parts != digest.parts || !answered || answered->md5Hex != digest.md5Hex ||
        answered->parts != digest.parts) {
        return std::nullopt;
    }
    return byteCount(head.header("Content-Length"));
}

// The sizes of all `count` parts of the object, part 1 being `first` bytes: the rest asked
// options.partConcurrency at a time. Nothing when one of them could not be told.
std::optional<std::vector<std::int64_t>> partSizesOf(
    const R2Client& client, const std::string& bucket, const std::string& key,
    const std::string& etag, const ETagDigest& digest, std::int64_t first, std::stop_token stop) {
    const int count = digest.parts;
    std::vector<std::int64_t> sizes(static_cast<std::size_t>(count));
    sizes[0] = first;
    std::atomic<int> next{2};
    std::atomic<bool> failed{false};
    // The first part whose size cannot be told ends the others' questions.
    std::stop_source group;
    std::stop_callback forwardStop(stop, [&group] { group.request_stop(); });
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < std::min(count - 1, client.options.partConcurrency); ++i) {
            workers.emplace_back([&] {
                for (int number = next++; number <= count && !failed; number = next++) {
                    std::optional<std::int64_t> size;
                    try {
                        size = partSizeOf(client, bucket, key, number, etag, digest,
                                          group.get_token());
                    } catch (const CancelledError&) {
                    }
                    if (!size) {
                        failed = true;
                        group.request_stop();
                        return;
                    }
                    sizes[static_cast<std::size_t>(number - 1)] = *size;
                }
            });
        }
    }
    if (stop.stop_requested()) throw CancelledError();
    if (failed) return std::nullopt;
    return sizes;
}

// Checks the `total` bytes in `temporary` against the ETag `etag` of a multipart object by its
// parts, whose boundaries the service tells: part 1's size first, and the file is hashed in
// parts of that size (the last one the remainder), which is how uploads cut their parts. Only
// when that does not give the ETag are the other parts' sizes asked and the file hashed again
// along them; a mismatch then throws VerifyError(download). Where the service cannot tell the
// parts, or its sizes do not add up to the file, nothing but the size is checked. Returns
// whether the parts were compared.
bool verifyParts(const R2Client& client, const std::string& bucket, const std::string& key,
                 const TemporaryFile& temporary, std::int64_t total, const std::string& etag,
                 const ETagDigest& digest, std::stop_token stop) {
    const std::optional<std::int64_t> first =
        partSizeOf(client, bucket, key, 1, etag, digest, stop);
    if (!first || *first > total) return false;
    const std::int64_t count = digest.parts;
    if ((*first > 0 && (total + *first - 1) / *first == count) || (count == 1 && *first == total)) {
        std::vector<std::int64_t> sizes(static_cast<std::size_t>(count), *first);
        sizes.back() = total - (count - 1) * *first;
        if (multipartDigestOfFile(temporary.fd(), sizes, temporary.path(), stop) == digest.md5Hex) {
            return true;
        }
        // One part is the whole file: its boundaries were exact.
        if (count == 1) throw VerifyError(VerifyError::Direction::download);
    }
    const std::optional<std::vector<std::int64_t>> sizes =
        partSizesOf(client, bucket, key, etag, digest, *first, stop);
    if (!sizes) return false;
    std::int64_t sum = 0;
    for (const std::int64_t size : *sizes) {
        if (size > total - sum) return false;
        sum += size;
    }
    if (sum != total) return false;
    if (multipartDigestOfFile(temporary.fd(), *sizes, temporary.path(), stop) != digest.md5Hex) {
        throw VerifyError(VerifyError::Direction::download);
    }
    return true;
}

// Checks the bytes in `temporary` before they replace anything: by their number (when the
// answers told it), and against the object's ETag where it carries an MD5: the file's own for
// a plain MD5, its parts' for a multipart ETag (see verifyParts). Throws
// VerifyError(download) on a mismatch.
void verifyDownload(const R2Client& client, const std::string& bucket, const std::string& key,
                    const TemporaryFile& temporary, std::optional<std::int64_t> expectedSize,
                    const std::optional<std::string>& etag, std::stop_token stop) {
    struct stat written {};
    if (::fstat(temporary.fd(), &written) != 0)
        throw fileError("Could not write", temporary.path());
    const std::optional<ETagDigest> digest = etagDigest(etag.value_or(""));
    if ((expectedSize && written.st_size != *expectedSize) ||
        (digest && digest->parts == 0 &&
         crypto::hex(md5OfFile(temporary.fd(), 0, written.st_size, temporary.path(), stop)) !=
             digest->md5Hex)) {
        throw VerifyError(VerifyError::Direction::download);
    }
    // No object has more parts than an upload may send.
    const bool compared =
        digest && (digest->parts == 0 || (digest->parts <= kMaximumParts &&
                                          verifyParts(client, bucket, key, temporary,
                                                      written.st_size, *etag, *digest, stop)));
    tally(client, compared);
}

// `path` made absolute and without "." or ".." components, so that the same file is named the
// same way by every process.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The pieces of the ranges a download of `total` bytes is fetched in (see downloadRanges) that
// `done` does not cover. `done` may come from a run with another part size.
Ranges missingRanges(std::int64_t total, std::int64_t partSize, Ranges done) {
    std::sort(done.begin(), done.end());
    Ranges missing;
    std::size_t next = 0;  // the first done range that may still reach the current one
    for (const auto& [offset, length] : R2Client::downloadRanges(total, partSize)) {
        std::int64_t from = offset;
        const std::int64_t end = offset + length;
        while (next < done.size() && done[next].first + done[next].second <= from)
            ++next;
        for (std::size_t i = next; i < done.size() && from < end && done[i].first < end; ++i) {
            if (done[i].first > from) missing.emplace_back(from, done[i].first - from);
            from = std::max(from, done[i].first + done[i].second);
        }
        if (from < end) missing.emplace_back(from, end - from);
    }
    return missing;
}

// Whether a recorded download describes something that can be continued at all.
bool continuable(const UnfinishedDownload& download) {
    if (download.etag.empty() || download.total <= 0) return false;
    for (const auto& [offset, length] : download.done) {
        if (offset < 0 || length <= 0 || offset > download.total - length) return false;
    }
    return true;
}

}  // namespace

// The record of one download in the client's list of unfinished transfers, kept up to date as
// the download goes: written once the first answer has told the object's ETag and size, and
// again for every range written in full, its bytes synced to disk first so that a crash never
// leaves a range recorded whose bytes are not on disk. Every write is best effort: a list that
// cannot be written costs only the chance to continue. Ranges finish on several threads at
// once; the list's own lock orders their writes.
class R2Client::DownloadJournal {
public:
    DownloadJournal(const R2Client& client, UnfinishedDownload identity)
        : client_(client), entry_(std::move(identity)) {}

    bool active() const { return client_.unfinished != nullptr; }
    // Whether the list holds this download, so that its temporary file must stay when the
    // download stops.
    bool recorded() const { return recorded_; }
    const UnfinishedDownload& entry() const { return entry_; }

    // A download into the new temporary file `temporary`, recorded nowhere yet.
    void start(const std::string& temporary) {
        entry_.temporary = temporary;
        entry_.etag.clear();
        entry_.total = 0;
        entry_.done.clear();
    }

    // Records the download once its first answer has written `firstLength` bytes through
    // `fd`: the file takes the object's full size at once, which is how a later run knows it
    // for the file this record describes.
    void begin(int fd, const std::string& etag, std::int64_t total, std::int64_t firstLength) {
        if (!active()) return;
        if (::ftruncate(fd, static_cast<off_t>(total)) != 0 || ::fdatasync(fd) != 0) return;
        entry_.etag = etag;
        entry_.total = total;
        entry_.done = {{0, firstLength}};
        entry_.started = secondsSinceEpoch();
        try {
            client_.unfinished->put(entry_);
            recorded_ = true;
        } catch (...) {
        }
    }

    // Continues `previous`, which counts as run now for the clean-up of stale downloads.
    void resume(const UnfinishedDownload& previous) {
        entry_ = previous;
        entry_.started = secondsSinceEpoch();
        recorded_ = true;
        try {
            client_.unfinished->put(entry_);
        } catch (...) {
        }
    }

    // `length` bytes at `offset` have been written in full through `fd`.
    void written(int fd, std::int64_t offset, std::int64_t length) {
        if (!recorded_ || ::fdatasync(fd) != 0) return;
        try {
            client_.unfinished->addDone(entry_.temporary, offset, length);
        } catch (...) {
        }
    }

    void forget() {
        if (!recorded_) return;
        recorded_ = false;
        try {
            client_.unfinished->removeDownload(entry_.temporary);
        } catch (...) {
        }
    }

private:
    const R2Client& client_;
    UnfinishedDownload entry_;
    bool recorded_ = false;
};

// Byte ranges of a download, options.partConcurrency at a time, each tried up to
// kPartAttempts times and written into the temporary file at its own offset, each one written
// in full told to the journal. The ranges run as a group: the first failure stops the others.
class R2Client::RangeDownload {
public:
    // `ranges`: those to fetch; `alreadyDone`: bytes of the object already in the file.
    RangeDownload(const R2Client& client, const std::string& bucket, const std::string& key,
                  const TemporaryFile& temporary, const ObjectVersion& version, Ranges ranges,
                  std::int64_t alreadyDone, DownloadJournal& journal,
                  const ProgressCallback& progress, std::stop_token stop)
        : client_(client),
          bucket_(bucket),
          key_(key),
          temporary_(temporary),
          version_(version),
          ranges_(std::move(ranges)),
          journal_(journal),
          progress_(progress),
          stop_(stop),
          attempts_(std::min<std::size_t>(
              ranges_.size(), static_cast<std::size_t>(client.options.partConcurrency))),
          finished_(alreadyDone),
          forwardStop_(stop, [this] { group_.request_stop(); }) {}

    void run() {
        {
            TaskWatcher watcher([this] { report(); });
            std::vector<std::jthread> threads;
            for (TransferCounters& counters : attempts_) {
                threads.emplace_back([this, &counters] { work(counters); });
            }
        }
        if (firstError_) std::rethrow_exception(firstError_);
        if (stop_.stop_requested()) throw CancelledError();
    }

private:
    void work(TransferCounters& counters) {
        FileDescriptor output;
        for (;;) {
            std::size_t index;
            {
                std::lock_guard lock(mutex_);
                if (firstError_ || next_ == ranges_.size() || group_.stop_requested()) return;
                index = next_++;
            }
            const auto [offset, length] = ranges_[index];
            try {
                if (output.fd < 0) output.fd = temporary_.reopen();
                fetch(output.fd, offset, length, counters);
                journal_.written(output.fd, offset, length);
                std::lock_guard lock(progressLock_);
                counters.received = 0;
                finished_ += length;
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!firstError_) firstError_ = std::current_exception();
                group_.request_stop();
                return;
            }
        }
    }

    // Fetches `length` bytes at `offset` into `fd`, trying again after failures another try
    // may mend.
    void fetch(int fd, std::int64_t offset, std::int64_t length, TransferCounters& counters) {
        HeaderMap headers{{"Range", "bytes=" + std::to_string(offset) + "-" +
                                        std::to_string(offset + length - 1)}};
        // The service itself refuses a range of another version (412); the answer is still
        // compared below for a service that ignores the condition.
        if (version_.etag) headers["If-Match"] = *version_.etag;
        for (int attempt = 0;; ++attempt) {
            HttpRequest get =
                client_.request("GET", bucket_, key_, {}, headers, SigV4Signer::emptyPayloadHash());
            if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
                throw fileError("Could not write", temporary_.path());
            }
            counters.received = 0;
            std::exception_ptr error;
            try {
                // At most the range asked for, and nothing of an answer that is not a range.
                HttpResponse response = client_.httpSession->send(
                    get, RequestBody::none(),
                    ResponseSink{.fd = fd, .limit = length, .partialOnly = true},
                    group_.get_token(), &counters);
                if (response.status == 412) throw ObjectChanged();
                checkWritten(response, fd, offset);
                std::optional<ContentRange> range =
                    parseContentRange(response.header("Content-Range"));
                if (response.status != 206 || response.cut || !range) throw WrongRange();
                version_.requireSame(response, range->total);
                if (range->first != offset || range->last + 1 != offset + length ||
                    writtenSince(fd, offset) != length) {
                    throw WrongRange();
                }
                return;
            } catch (const WrongRange& e) {
                throw R2Error::invalidResponse(e.what());
            } catch (const ObjectChanged&) {
                throw;  // trying again cannot help
            } catch (...) {
                error = std::current_exception();
            }
            counters.received = 0;
            retryAfter(error, attempt, group_.get_token());
        }
    }

    // Progress: the bytes of finished ranges plus what each worker's current attempt has
    // received, never reported lower than before (a failed attempt starts from 0 again).
    void report() {
        if (!progress_) return;
        std::int64_t value;
        {
            std::lock_guard lock(progressLock_);
            std::int64_t sum = finished_;
            for (const TransferCounters& c : attempts_)
                sum += c.received.load();
            reported_ = std::max(reported_, std::min(sum, version_.total));
            value = reported_;
        }
        progress_(value, version_.total);
    }

    const R2Client& client_;
    const std::string &bucket_, &key_;
    const TemporaryFile& temporary_;
    const ObjectVersion& version_;
    const Ranges ranges_;
    DownloadJournal& journal_;
    const ProgressCallback& progress_;
    const std::stop_token stop_;

    std::mutex progressLock_;
    std::vector<TransferCounters> attempts_;  // one per worker
    std::int64_t finished_;
    std::int64_t reported_ = 0;

    std::stop_source group_;
    std::stop_callback<std::function<void()>> forwardStop_;
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::exception_ptr firstError_;
};

void R2Client::download(const std::string& bucket, const std::string& key, const std::string& to,
                        ProgressCallback progress, std::stop_token stop) const {
    DownloadTarget target = DownloadTarget::ofPath(to);
    target.createRoot = false;
    download(bucket, key, target, std::move(progress), stop);
}

void R2Client::download(const std::string& bucket, const std::string& key,
                        const DownloadTarget& target, ProgressCallback progress,
                        std::stop_token stop) const {
    // The folders below the chosen one are reached without following links, so the download
    // lands where it was sent and nowhere else.
    const std::size_t slash = target.relativePath.rfind('/');
    const std::string name =
        slash == std::string::npos ? target.relativePath : target.relativePath.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        throw fileError("Not a regular file:", target.path());
    }
    const LocalFolder root = LocalFolder::open(target.root, target.createRoot);
    const LocalFolder folder = root.descend(
        slash == std::string::npos ? std::string_view()
                                   : std::string_view(target.relativePath).substr(0, slash),
        true);
    // A regular file or a symbolic link at the destination is replaced; a link is replaced
    // itself and never written through. Anything else (a folder, a device, a pipe) is refused
    // before the request is sent, so a download can never swap out, say, /dev/null.
    struct stat existing {};
    if (::fstatat(folder.fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
        throw fileError("Not a regular file:", folder.pathOf(name));
    }

    UnfinishedDownload identity;
    identity.account = owner;
    identity.bucket = bucket;
    identity.key = key;
    identity.destination = absolutePath(folder.pathOf(name));
    DownloadJournal journal(*this, std::move(identity));

    if (journal.active()) {
        if (std::unique_ptr<TemporaryFile> kept = recordedDownload(journal, folder)) {
            try {
                const std::int64_t length = resumeInto(bucket, key, *kept, journal, progress, stop);
                kept->commit(name, newFileMode());
                journal.forget();
                if (progress) progress(length, length);
                return;
            } catch (const ObjectChanged&) {
                // The object is not the one the kept bytes came from.
            } catch (const VerifyError&) {
                // The kept bytes and the new ones do not make the object: trust none of them.
            } catch (...) {
                if (worthKeeping(std::current_exception())) {
                    kept->keep();
                } else {
                    journal.forget();
                }
                throw;
            }
            // Started over below; the old temporary file goes with `kept`.
            journal.forget();
        }
    }

    // The body lands in a hidden temporary file in the destination's own folder, so the
    // final rename is atomic and never crosses file systems.
    TemporaryFile temporary(folder);
    journal.start(absolutePath(temporary.path()));
    try {
        const std::int64_t length = fetchInto(bucket, key, temporary, journal, progress, stop);
        temporary.commit(name, newFileMode());
        journal.forget();
        if (progress) progress(length, length);
    } catch (...) {
        // A recorded download that may go on later keeps its temporary file; it never takes
        // the destination's name before it is complete and checked.
        if (journal.recorded() && worthKeeping(std::current_exception())) {
            temporary.keep();
        } else {
            journal.forget();
        }
        throw;
    }
}

std::unique_ptr<TemporaryFile> R2Client::recordedDownload(DownloadJournal& journal,
                                                          const LocalFolder& folder) const {
    const UnfinishedDownload& wanted = journal.entry();
    UnfinishedList list;
    try {
        list = unfinished->load();
    } catch (...) {
        return nullptr;
    }
    std::unique_ptr<TemporaryFile> found;
    for (const UnfinishedDownload& d : list.downloads) {
        if (d.account != wanted.account || d.bucket != wanted.bucket || d.key != wanted.key ||
            d.destination != wanted.destination) {
            continue;
        }
        // Only a temporary file in the destination's own folder belongs to this download.
        const std::string name = std::filesystem::path(d.temporary).filename().string();
        TemporaryFile::Found state = TemporaryFile::Found::missing;
        std::unique_ptr<TemporaryFile> file;
        if (absolutePath(folder.pathOf(name)) == d.temporary) {
            file = TemporaryFile::adopt(folder, name, state);
        }
        if (state == TemporaryFile::Found::busy) continue;  // another download is writing it
        struct stat info {};
        if (resume && !found && file && continuable(d) && ::fstat(file->fd(), &info) == 0 &&
            info.st_size == d.total) {
            found = std::move(file);
            journal.resume(d);
            continue;
        }
        // Not to be continued: forgotten, and its temporary file (when it was found) deleted
        // as `file` ends.
        try {
            unfinished->removeDownload(d.temporary);
        } catch (...) {
        }
    }
    return found;
}

std::int64_t R2Client::resumeInto(const std::string& bucket, const std::string& key,
                                  const TemporaryFile& temporary, DownloadJournal& journal,
                                  const ProgressCallback& progress, std::stop_token stop) const {
    const UnfinishedDownload& entry = journal.entry();
    const ObjectVersion version{entry.total, entry.etag, std::nullopt};
    Ranges missing = missingRanges(entry.total, options.partSize, entry.done);
    if (missing.empty()) {
        // Every byte is here already; only whether the object is still the same is asked.
        HttpResponse head =
            httpSession->send(request("HEAD", bucket, key, {}, {{"If-Match", entry.etag}},
                                      SigV4Signer::emptyPayloadHash()),
                              RequestBody::none(), {}, stop);
        if (head.status == 412) throw ObjectChanged();
        check(head, std::nullopt);
        if (head.header("ETag") != entry.etag ||
            parseInt64(head.header("Content-Length").value_or("")) != entry.total) {
            throw ObjectChanged();
        }
    } else {
        std::int64_t kept = entry.total;
        for (const auto& range : missing)
            kept -= range.second;
        RangeDownload(*this, bucket, key, temporary, version, std::move(missing), kept, journal,
                      progress, stop)
            .run();
    }
    verifyDownload(*this, bucket, key, temporary, entry.total, entry.etag, stop);
    return entry.total;
}

std::int64_t R2Client::fetchInto(const std::string& bucket, const std::string& key,
                                 const TemporaryFile& temporary, DownloadJournal& journal,
                                 const ProgressCallback& progress, std::stop_token stop) const {
    // The first request asks for the first two part sizes: an object smaller than that
    // arrives whole in its answer; a larger one has told its size and version, and the rest
    // follows in ranges of one part size, several at a time.
    const std::int64_t firstLength = 2 * options.partSize;
    const int fd = temporary.fd();  // only this thread writes through it; ranges reopen the file
    TransferCounters counters;
    HttpResponse response;
    {
        TaskWatcher watcher([&] {
            if (!progress) return;
            // A body of exactly the length asked for may be the start of a larger object:
            // the size is unknown until the answer has been read.
            std::int64_t expected = counters.expected.load();
            progress(counters.received.load(),
                     expected == firstLength ? 0 : std::max<std::int64_t>(expected, 0));
        });
        // A 206 may bring no more than was asked for; a whole-object 200 (a server that
        // ignores ranges) is taken in full.
        response = httpSession->send(
            request("GET", bucket, key, {},
                    {{"Range", "bytes=0-" + std::to_string(firstLength - 1)}},
                    SigV4Signer::emptyPayloadHash()),
            RequestBody::none(), ResponseSink{.fd = fd, .limit = firstLength}, stop, &counters);
        if (response.status == 416) {
            // Only an object without a first byte, an empty one, cannot serve the range.
            startOver(fd, temporary.path());
            counters.received = 0;
            counters.expected = -1;
            response = fetchWhole(bucket, key, fd, stop, &counters);
        }
    }
    checkWritten(response, fd, 0);
    if (response.status != 206) {
        // The whole object in one answer: a server that ignores ranges, or an empty object.
        // Without a length (a chunked answer) only the ETag can tell.
        const std::optional<std::string> contentLength = response.header("Content-Length");
        const std::int64_t length = parseInt64(contentLength.value_or(""));
        verifyDownload(*this, bucket, key, temporary,
                       contentLength ? std::optional(length) : std::nullopt,
                       response.header("ETag"), stop);
        return length;
    }
    std::optional<ContentRange> range = parseContentRange(response.header("Content-Range"));
    if (response.cut || !range || range->first != 0 ||
        range->last + 1 != std::min(range->total, firstLength) ||
        writtenSince(fd, 0) != range->last + 1) {
        throw R2Error::invalidResponse(WrongRange().what());
    }
    if (range->total <= firstLength) {
        // The whole object in one answer, reported as a plain GET's would be.
        verifyDownload(*this, bucket, key, temporary, range->total, response.header("ETag"), stop);
        return parseInt64(response.header("Content-Length").value_or(""));
    }
    const ObjectVersion version = ObjectVersion::of(response, range->total);
    if (!version.identifiable()) {
        // Nothing tells whether later ranges come from the same object: it comes in one
        // stream instead.
        startOver(fd, temporary.path());
        response = fetchWhole(bucket, key, fd, stop, nullptr);
        checkWritten(response, fd, 0);
        const std::int64_t written = writtenSince(fd, 0);
        if (response.status != 200 ||
            written !=
                parseInt64(response.header("Content-Length").value_or(std::to_string(written)))) {
            throw R2Error::invalidResponse("The server sent an incomplete object");
        }
        verifyDownload(*this, bucket, key, temporary, written, response.header("ETag"), stop);
        return written;
    }
    // From here on the download can be continued by a later run, when it is recorded.
    if (version.etag) journal.begin(fd, *version.etag, range->total, range->last + 1);
    Ranges later = downloadRanges(range->total, options.partSize);
    later.erase(later.begin());
    RangeDownload(*this, bucket, key, temporary, version, std::move(later), range->last + 1,
                  journal, progress, stop)
        .run();
    verifyDownload(*this, bucket, key, temporary, range->total, version.etag, stop);
    return range->total;
}

HttpResponse R2Client::fetchWhole(const std::string& bucket, const std::string& key, int fd,
                                  std::stop_token stop, TransferCounters* counters) const {
    return httpSession->send(request("GET", bucket, key, {}, {}, SigV4Signer::emptyPayloadHash()),
                             RequestBody::none(), ResponseSink{nullptr, fd}, stop, counters);
}

bool R2Client::discardDownload(UnfinishedTransfers& list, const UnfinishedDownload& download) {
    // Only a file of the shape downloads make is deleted: the list names it, and a damaged
    // or edited list must not cost the user a file of theirs.
    if (TemporaryFile::isTemporaryName(
            std::filesystem::path(download.temporary).filename().string())) {
        FileDescriptor file{
            ::open(download.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
        if (file.fd >= 0) {
            // A download that writes the file holds its lock.
            if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return false;
            ::unlink(download.temporary.c_str());
        }
    }
    list.removeDownload(download.temporary);
    return true;
}

int R2Client::discardStaleDownloads(UnfinishedTransfers& list, std::int64_t before) {
    int discarded = 0;
    for (const UnfinishedDownload& d : list.load().downloads) {
        if (d.started < before && discardDownload(list, d)) ++discarded;
    }
    return discarded;
}

bool R2Client::discardDownload(const std::string& bucket, const std::string& key,
                               const DownloadTarget& target) const {
    if (!unfinished) return true;
    const std::string destination = absolutePath(target.path());
    bool all = true;
    for (const UnfinishedDownload& d : unfinished->load().downloads) {
        if (d.account == owner && d.bucket == bucket && d.key == key &&
            d.destination == destination) {
            all = discardDownload(*unfinished, d) && all;
        }
    }
    return all;
}

}  // namespace kestovar
