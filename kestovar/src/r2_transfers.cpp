// Uploads (single and multipart) and downloads of R2Client.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr auto kAbortTimeout = std::chrono::seconds(10);
// Downloads arrive in a file of this name (mkstemps fills in the X's) beside the destination.
constexpr const char* kTemporaryName = ".vandrel-XXXXXX.part";
constexpr int kTemporarySuffixLength = 5;  // ".part"

std::system_error fileError(const std::string& what, const std::string& path) {
    return std::system_error(errno, std::generic_category(), what + " \"" + path + "\"");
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
    checkUploadedETag(response.header("ETag").value_or(""), md5);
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
    }
    if (!uploadID) {
        // Once the creation has gone out, the service may open the upload whatever happens
        // here: a stop waits (for a bounded time) for its answer, so that the upload it
        // opened can be aborted below instead of staying open.
        GraceStop creation(stop, kAbortTimeout);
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
            uploadParts(file, size, partSize, *uploadID, bucket, key, progress, stop, kept);
        completeMultipartUpload(bucket, key, *uploadID, etags, stop);
        forget();
    } catch (...) {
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

std::map<int, std::string> R2Client::uploadParts(const std::string& file, std::int64_t size,
                                                 std::int64_t partSize, const std::string& uploadID,
                                                 const std::string& bucket, const std::string& key,
                                                 const ProgressCallback& progress,
                                                 std::stop_token stop,
                                                 const std::map<int, std::string>& kept) const {
    FileDescriptor input{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0) throw fileError("Could not read", file);

    std::mutex estimateLock;
    UploadEstimate estimate(size);
    auto handle = [&](int number, std::int64_t length, PartEvent event) {
        std::int64_t value;
        {
            std::lock_guard lock(estimateLock);
            auto now = SteadyClock::now();
            switch (event.kind) {
                case PartEvent::Kind::started:
                    estimate.start(number, length, now);
                    break;
                case PartEvent::Kind::sent:
                    estimate.sent(number, event.bytes);
                    break;
                case PartEvent::Kind::finished:
                    estimate.finish(number, now);
                    break;
                case PartEvent::Kind::restarted:
                    estimate.restart(number, now);
                    break;
            }
            value = estimate.estimate(now);
        }
        if (progress) progress(value, size);
    };

    const int partCount = static_cast<int>((size + partSize - 1) / partSize);
    // The parts run as a group: the first failure stops the others.
    std::stop_source group;
    std::stop_callback forwardStop(stop, [&] { group.request_stop(); });
    std::mutex mutex;
    int next = 1;
    std::exception_ptr firstError;
    std::map<int, std::string> etags = kept;
    // Parts an earlier run already sent count as done from the start.
    for (const auto& [number, etag] : kept) {
        const std::int64_t length = std::min(partSize, size - (number - 1) * partSize);
        handle(number, length, PartEvent{PartEvent::Kind::started});
        handle(number, length, PartEvent{PartEvent::Kind::finished});
    }

    // Each worker takes the next part number when its previous part has ended, so parts
    // start in ascending order and at most partConcurrency are in flight.
    auto worker = [&] {
        std::string buffer;
        for (;;) {
            int number;
            {
                std::lock_guard lock(mutex);
                while (next <= partCount && kept.contains(next))
                    ++next;
                if (firstError || next > partCount || group.stop_requested()) return;
                number = next++;
            }
            const std::int64_t offset = (number - 1) * partSize;
            const std::int64_t length = std::min(partSize, size - offset);
            try {
                readRange(input.fd, offset, length, buffer, file);
                if (static_cast<std::int64_t>(buffer.size()) != length) {
                    // Sending the short part would store a truncated object as a success.
                    throw std::runtime_error("The file \"" + file +
                                             "\" became shorter during the upload");
                }
                const std::string md5 = crypto::md5(buffer);
                std::string etag = uploadPart(
                    buffer, number, uploadID, bucket, key,
                    [&, number, length](PartEvent e) { handle(number, length, e); },
                    group.get_token());
                checkUploadedETag(etag, md5);
                std::lock_guard lock(mutex);
                etags[number] = std::move(etag);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!firstError) firstError = std::current_exception();
                group.request_stop();
                return;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < std::min(partCount, options.partConcurrency); ++i) {
            workers.emplace_back(worker);
        }
    }
    if (firstError) std::rethrow_exception(firstError);
    if (stop.stop_requested()) throw CancelledError();
    return etags;
}

std::string R2Client::uploadPart(std::string_view bytes, int number, const std::string& uploadID,
                                 const std::string& bucket, const std::string& key,
                                 const std::function<void(PartEvent)>& progress,
                                 std::stop_token stop) const {
    progress(PartEvent{PartEvent::Kind::started});
    for (int attempt = 0;; ++attempt) {
        HttpRequest put = request("PUT", bucket, key,
                                  {{"partNumber", std::to_string(number)}, {"uploadId", uploadID}},
                                  {}, SigV4Signer::unsignedPayload);
        TransferCounters counters;
        TaskWatcher watcher([&] {
            progress(PartEvent{PartEvent::Kind::sent, counters.sent.load()});
        });
        std::exception_ptr error;
        try {
            std::string answer;
            HttpResponse response = httpSession->send(put, RequestBody::memory(bytes),
                                                      ResponseSink{&answer, -1}, stop, &counters);
            check(response, answer);
            progress(PartEvent{PartEvent::Kind::finished});
            if (std::optional<std::string> etag = response.header("ETag")) {
                watcher.stop();
                return *etag;
            }
            throw R2Error::invalidResponse("Part has no ETag");
        } catch (...) {
            error = std::current_exception();
        }
        watcher.stop();
        progress(PartEvent{PartEvent::Kind::restarted});
        retryAfter(error, attempt, stop);
    }
}

void R2Client::completeMultipartUpload(const std::string& bucket, const std::string& key,
                                       const std::string& uploadID,
                                       const std::map<int, std::string>& etags,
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
    GraceStop completion(stop, kAbortTimeout);
    std::string answer =
        sendForBody(request("POST", bucket, key, {{"uploadId", uploadID}},
                            {{"Content-Type", "application/xml"}}, SigV4Signer::sha256Hex(body)),
                    completion.token(), RequestBody::memory(body));
    XMLElement completed = XMLElement::parse(answer);  // an unreadable answer fails the upload
    throwErrorDocument(answer);
    checkCompletedETag(completed.childText("ETag").value_or(""), etags);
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

// The range answer was not the bytes asked for. What it wrote may lie outside its own
// range, so the download cannot go on.
struct WrongRange : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

void R2Client::download(const std::string& bucket, const std::string& key, const std::string& to,
                        ProgressCallback progress, std::stop_token stop) const {
    // The first request asks for the first two part sizes: an object smaller than that
    // arrives whole in its answer; a larger one has told its size and ETag, and the rest
    // follows in ranges of one part size, several at a time.
    const std::int64_t firstLength = 2 * options.partSize;
    HttpRequest get =
        request("GET", bucket, key, {}, {{"Range", "bytes=0-" + std::to_string(firstLength - 1)}},
                SigV4Signer::emptyPayloadHash());
    // A regular file or a symbolic link at the destination is replaced; a link is replaced
    // itself and never written through, so the download lands at the path chosen and nowhere
    // else. Anything else (a folder, a device, a pipe) is refused before the request is sent,
    // so a download can never swap out, say, /dev/null.
    std::filesystem::path destination(to);
    std::error_code error;
    auto status = std::filesystem::symlink_status(destination, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_symlink(status)) {
        errno = std::filesystem::is_directory(status) ? EISDIR : EEXIST;
        throw fileError("Not a regular file:", destination.string());
    }

    // The body lands in a hidden temporary file in the destination's own folder, so the
    // final rename is atomic and never crosses file systems. Its name is short whatever the
    // destination's (which may use up the whole 255-byte limit by itself).
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / kTemporaryName).string();
    FileDescriptor output{::mkstemps(temporary.data(), kTemporarySuffixLength)};
    if (output.fd < 0) throw fileError("Could not create a file in", folder.string());
    bool moved = false;
    struct Cleanup {
        const std::string& path;
        const bool& moved;
        ~Cleanup() {
            if (!moved) ::unlink(path.c_str());
        }
    } cleanup{temporary, moved};

    // Only this thread writes through `output` (at the start of the file); ranges further in
    // get descriptors of their own.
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
        response = httpSession->send(get, RequestBody::none(), ResponseSink{nullptr, output.fd},
                                     stop, &counters);
        if (response.status == 416) {
            // Only an object without a first byte, an empty one, cannot serve the range.
            if (::ftruncate(output.fd, 0) != 0 || ::lseek(output.fd, 0, SEEK_SET) != 0) {
                throw fileError("Could not write", temporary);
            }
            counters.received = 0;
            counters.expected = -1;
            HttpRequest plain =
                request("GET", bucket, key, {}, {}, SigV4Signer::emptyPayloadHash());
            response = httpSession->send(plain, RequestBody::none(),
                                         ResponseSink{nullptr, output.fd}, stop, &counters);
        }
    }
    if (response.status < 200 || response.status > 299) {
        check(response, readBack(output.fd, 0, writtenSince(output.fd, 0)));
    }

    std::int64_t length;
    std::optional<std::int64_t> expectedSize;  // when the answers told it
    if (response.status == 206) {
        std::optional<ContentRange> range = parseContentRange(response.header("Content-Range"));
        if (!range || range->first != 0 || range->last + 1 != std::min(range->total, firstLength) ||
            writtenSince(output.fd, 0) != range->last + 1) {
            throw R2Error::invalidResponse("The server sent a different byte range than asked for");
        }
        expectedSize = range->total;
        if (range->total > firstLength) {
            downloadRest(bucket, key, temporary, range->total, response.header("ETag"), progress,
                         stop);
            length = range->total;
        } else {
            // The whole object in one answer, reported as a plain GET's would be.
            length = parseInt64(response.header("Content-Length").value_or(""));
        }
    } else {
        // The whole object in one answer: a server that ignores ranges, or an empty object.
        length = parseInt64(response.header("Content-Length").value_or(""));
    }

    // The bytes are checked before they replace anything: against the object's MD5 where its
    // ETag is one, otherwise by their number.
    const std::optional<std::string> objectETag = response.header("ETag");
    const std::optional<ETagDigest> digest = etagDigest(objectETag.value_or(""));
    struct stat written {};
    if (::fstat(output.fd, &written) != 0) throw fileError("Could not write", temporary);
    if (!expectedSize && response.header("Content-Length")) expectedSize = length;
    if ((expectedSize && written.st_size != *expectedSize) ||
        (digest && digest->parts == 0 &&
         crypto::hex(md5OfFile(output.fd, 0, written.st_size, temporary)) != digest->md5Hex)) {
        throw VerifyError(VerifyError::Direction::download);
    }

    if (::fchmod(output.fd, newFileMode()) != 0) throw fileError("Could not write", temporary);
    if (::close(output.fd) != 0) {
        output.fd = -1;
        throw fileError("Could not write", destination.string());
    }
    output.fd = -1;
    // rename(2) replaces an existing file atomically: the destination holds either the old
    // file or the complete new one, never a partial body.
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        throw fileError("Could not save", destination.string());
    }
    moved = true;
    if (progress) progress(length, length);
}

void R2Client::downloadRest(const std::string& bucket, const std::string& key,
                            const std::string& temporary, std::int64_t total,
                            const std::optional<std::string>& etag,
                            const ProgressCallback& progress, std::stop_token stop) const {
    const auto ranges = downloadRanges(total, options.partSize);
    const int workers =
        static_cast<int>(std::min<std::size_t>(ranges.size() - 1, options.partConcurrency));

    // Progress: the bytes of finished ranges plus what each worker's current attempt has
    // received, never reported lower than before (a failed attempt starts from 0 again).
    std::mutex progressLock;
    std::int64_t finished = ranges[0].second;
    std::int64_t reported = 0;
    std::vector<TransferCounters> attempts(static_cast<std::size_t>(workers));
    auto report = [&] {
        if (!progress) return;
        std::int64_t value;
        {
            std::lock_guard lock(progressLock);
            std::int64_t sum = finished;
            for (const TransferCounters& c : attempts)
                sum += c.received.load();
            reported = std::max(reported, std::min(sum, total));
            value = reported;
        }
        progress(value, total);
    };

    // The ranges run as a group: the first failure stops the others.
    std::stop_source group;
    std::stop_callback forwardStop(stop, [&] { group.request_stop(); });
    std::mutex mutex;
    std::size_t next = 1;
    std::exception_ptr firstError;

    auto fetch = [&](int fd, std::int64_t offset, std::int64_t length, TransferCounters& counters) {
        HeaderMap headers{{"Range", "bytes=" + std::to_string(offset) + "-" +
                                        std::to_string(offset + length - 1)}};
        // Every range must come from the object whose size the first answer told.
        if (etag) headers["If-Match"] = *etag;
        for (int attempt = 0;; ++attempt) {
            HttpRequest get =
                request("GET", bucket, key, {}, headers, SigV4Signer::emptyPayloadHash());
            if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
                throw fileError("Could not write", temporary);
            }
            counters.received = 0;
            std::exception_ptr error;
            try {
                HttpResponse response =
                    httpSession->send(get, RequestBody::none(), ResponseSink{nullptr, fd},
                                      group.get_token(), &counters);
                if (response.status == 412) {
                    throw std::runtime_error("The object changed during the download");
                }
                if (response.status < 200 || response.status > 299) {
                    check(response, readBack(fd, offset, writtenSince(fd, offset)));
                }
                std::optional<ContentRange> range =
                    parseContentRange(response.header("Content-Range"));
                if (response.status != 206 || !range || range->first != offset ||
                    range->last + 1 != offset + length || range->total != total ||
                    writtenSince(fd, offset) != length) {
                    throw WrongRange("The server sent a different byte range than asked for");
                }
                return;
            } catch (const WrongRange& e) {
                throw R2Error::invalidResponse(e.what());
            } catch (const std::runtime_error&) {
                throw;  // the object changed: trying again cannot help
            } catch (...) {
                error = std::current_exception();
            }
            counters.received = 0;
            retryAfter(error, attempt, group.get_token());
        }
    };

    auto worker = [&](TransferCounters& counters) {
        FileDescriptor output{::open(temporary.c_str(), O_RDWR | O_CLOEXEC)};
        for (;;) {
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                if (firstError || next == ranges.size() || group.stop_requested()) return;
                index = next++;
            }
            const auto [offset, length] = ranges[index];
            try {
                if (output.fd < 0) throw fileError("Could not write", temporary);
                fetch(output.fd, offset, length, counters);
                std::lock_guard lock(progressLock);
                counters.received = 0;
                finished += length;
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!firstError) firstError = std::current_exception();
                group.request_stop();
                return;
            }
        }
    };
    {
        TaskWatcher watcher(report);
        std::vector<std::jthread> threads;
        for (TransferCounters& counters : attempts) {
            threads.emplace_back(worker, std::ref(counters));
        }
    }
    if (firstError) std::rethrow_exception(firstError);
    if (stop.stop_requested()) throw CancelledError();
}

}  // namespace kestovar
