// The storage client: one account's credentials and endpoint bound to an HTTP session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kestovar/http_session.hpp"
#include "kestovar/local_folder.hpp"
#include "kestovar/models.hpp"
#include "kestovar/r2_error.hpp"
#include "kestovar/s3_encoding.hpp"
#include "kestovar/sigv4_signer.hpp"
#include "kestovar/unfinished_transfers.hpp"

namespace kestovar {

// (bytes done, bytes total); called from any thread, possibly concurrently.
using ProgressCallback = std::function<void(std::int64_t, std::int64_t)>;

// What one part of a multipart upload reports about itself.
struct PartEvent {
    enum class Kind { started, sent, finished, restarted };
    Kind kind;
    std::int64_t bytes = 0;  // for sent: bytes of the current attempt handed to the network
};

// How many transfers had their bytes compared with the MD5 digests the service's ETags carry,
// and how many could only be checked by their size: an ETag of another form, or a multipart
// object whose parts the service could not tell. One count per upload or download checked.
struct VerifyCounts {
    std::atomic<std::int64_t> compared{0};
    std::atomic<std::int64_t> bySizeOnly{0};
};

// Every operation blocks until done and may be called from any thread. A stop requested on
// the token ends it promptly with CancelledError. Failures throw R2Error, TransportError,
// CancelledError or InvalidAccountIDError.
class R2Client {
public:
    using Clock = std::function<Date()>;
    static Date systemNow();

    // After a stop, an upload still waits this long at most for the answer to a request it
    // has sent that may open or complete a multipart upload, so that it knows what the
    // service did…
    static constexpr std::chrono::seconds kStopGrace{10};
    // …and this long at most for the abort of a multipart upload it leaves unfinished.
    static constexpr std::chrono::seconds kAbortTimeout{10};

    R2Client(R2Credentials credentials, std::shared_ptr<HttpSession> session,
             TransferOptions options, Clock now = &R2Client::systemNow);

    // The shared session to use: the system proxy one or the direct one.
    static std::shared_ptr<HttpSession> session(bool useSystemProxy);

    // A signed request, not sent. Throws InvalidAccountIDError when the account ID cannot
    // form a host name.
    HttpRequest request(std::string_view method, const std::optional<std::string>& bucket,
                        const std::optional<std::string>& key, const QueryItems& query,
                        const HeaderMap& headers, std::string_view payloadHash) const;

    // Returns the response when its status is 2xx; otherwise throws the matching R2Error.
    static const HttpResponse& check(const HttpResponse& response,
                                     const std::optional<std::string>& data);

    // Every bucket, over all pages, sorted by name in natural order.
    std::vector<R2Bucket> listBuckets(std::stop_token stop = {}) const;
    // One page of a listing, names decoded when the service sent them URL-encoded. A page
    // that says it is truncated but gives no continuation token, an empty one or the one it
    // was asked with throws R2Error::invalidResponse.
    R2ListPage listObjects(const std::string& bucket, const std::string& prefix,
                           const std::optional<std::string>& delimiter,
                           const std::optional<std::string>& continuationToken, int maxKeys,
                           std::stop_token stop = {}) const;
    // The same, for a listing that begins after the key `startAfter` (sent only on the first
    // page; a continuation token carries it on).
    R2ListPage listObjects(const std::string& bucket, const std::string& prefix,
                           const std::optional<std::string>& delimiter,
                           const std::optional<std::string>& continuationToken,
                           const std::optional<std::string>& startAfter, int maxKeys,
                           std::stop_token stop = {}) const;
    // Hands every page of a listing to `onPage` in order, as each arrives (their
    // nextContinuationToken already taken). A service that gives out a continuation token a
    // second time fails the listing with R2Error::invalidResponse instead of looping for ever.
    void listPages(const std::string& bucket, const std::string& prefix,
                   const std::optional<std::string>& delimiter, int maxKeys,
                   const std::function<void(R2ListPage&)>& onPage, std::stop_token stop = {}) const;
    // Every key under `prefix`, at any depth, in pages of 1000.
    std::vector<std::string> allKeys(const std::string& bucket, const std::string& prefix,
                                     std::stop_token stop = {}) const;

    // Buckets and objects.
    void createBucket(const std::string& bucket, std::stop_token stop = {}) const;
    void deleteBucket(const std::string& bucket, std::stop_token stop = {}) const;
    void putObject(const std::string& bucket, const std::string& key, std::string_view data,
                   const std::optional<std::string>& contentType, std::stop_token stop = {}) const;
    void deleteObject(const std::string& bucket, const std::string& key,
                      std::stop_token stop = {}) const;
    R2ObjectHead headObject(const std::string& bucket, const std::string& key,
                            std::stop_token stop = {}) const;
    // Writes the empty marker object "prefix/".
    void createFolder(const std::string& bucket, const std::string& prefix,
                      std::stop_token stop = {}) const;
    // Server-side copy; the source keeps its content type and metadata.
    void copyObject(const std::string& bucket, const std::string& from, const std::string& to,
                    const std::optional<std::string>& sourceBucket = std::nullopt,
                    std::stop_token stop = {}) const;
    // Deletes in batches of 1000; returns (key, error text) for every key that failed.
    std::vector<std::pair<std::string, std::string>> deleteObjects(
        const std::string& bucket, const std::vector<std::string>& keys,
        std::stop_token stop = {}) const;
    // A link anyone can use until it expires; `expires` is clamped to 1 s ... 7 days.
    // Sends nothing. Throws InvalidAccountIDError like every operation.
    std::string presignedURL(const std::string& bucket, const std::string& key,
                             std::string_view method, double expires) const;

    // Uploads a local file: one streamed PUT below two part sizes, otherwise a multipart
    // upload with options.partConcurrency parts in flight, each tried up to three times.
    // A multipart upload that fails or is stopped is aborted on the service, except as said
    // below. Every part's ETag, the completed object's and a single PUT's are compared with the
    // MD5 digests of the bytes sent; a mismatch throws VerifyError. With `unfinished` set, the
    // multipart upload is recorded there while it runs, and one that an earlier process left
    // (same file, size and modification time, key and owner) is continued when `resume` is
    // set: the parts the service holds whose ETags match the same bytes of the file are kept,
    // the rest are sent. A recorded upload that fails on the network or with a server error
    // (5xx, 429), or is stopped while `keepWhenStopped` holds true, stays open and recorded for
    // that.
    void upload(const std::string& file, const std::string& bucket, const std::string& key,
                const std::optional<std::string>& contentType, ProgressCallback progress = {},
                std::stop_token stop = {}) const;
    // Downloads an object to `target`, making the folders below its root; a symbolic link
    // among them fails the download before anything is sent (see LocalFolder). The body goes
    // to a temporary file beside the destination that replaces it only after a successful
    // answer. Objects of more than two part sizes arrive as byte ranges,
    // options.partConcurrency at a time, each tried up to three times; every range must come
    // from the object version the first answer came from ("The object changed during the
    // download" otherwise). Before the rename the file's size is checked, and its bytes
    // against the object's ETag where that carries an MD5: a plain MD5 is compared with the
    // whole file's; a multipart ETag ("<md5>-N") with the MD5 of the MD5s of the file's parts,
    // whose boundaries the service tells (a HEAD with partNumber=1, tied to the ETag by
    // If-Match; the other parts' sizes too when the parts turn out not to be of one size).
    // Where the service cannot tell them, only the size is checked. A mismatch throws
    // VerifyError and leaves the destination as it was.
    //
    // With `unfinished` set, a download in ranges whose first answer gave an ETag is recorded
    // there under `owner` (its temporary file, ETag, size and every range written in full).
    // A stop, a network failure or a server error (5xx, 429) leaves the record and the
    // temporary file for later; success, or any other failure, removes both. A later download of
    // the same owner, bucket, key and destination continues a recorded one when `resume` is set
    // (and discards it when not): only the missing ranges are fetched, with the recorded ETag
    // in If-Match. An object that changed since (412, another ETag or size), or kept bytes
    // that fail the final check, start the download over from the first byte, which is not
    // an error.
    void download(const std::string& bucket, const std::string& key, const DownloadTarget& target,
                  ProgressCallback progress = {}, std::stop_token stop = {}) const;
    // The same over the file `to`, whose folder must exist.
    void download(const std::string& bucket, const std::string& key, const std::string& to,
                  ProgressCallback progress = {}, std::stop_token stop = {}) const;

    // Completes a multipart upload of `size` bytes from its parts' ETags and returns whether the
    // completed object's ETag could be compared with them (see VerifyCounts). When the completion
    // gets no answer (the connection dropped), the service is asked what became of the
    // upload: an object stored from these parts is a success; otherwise the transport error
    // is thrown (and the caller aborts the upload). A completed object whose ETag disagrees
    // with the parts' throws VerifyError.
    bool completeMultipartUpload(const std::string& bucket, const std::string& key,
                                 const std::string& uploadID,
                                 const std::map<int, std::string>& etags, std::int64_t size,
                                 std::stop_token stop) const;
    // Aborts a multipart upload; gives up after 10 s and cannot be stopped, so that a stopped
    // caller still leaves no parts behind.
    void abortMultipartUpload(const std::string& bucket, const std::string& key,
                              const std::string& uploadID) const;

    // The part size a multipart upload of `size` bytes uses: the configured one, raised so
    // that no upload needs more than 10,000 parts.
    static std::int64_t multipartPartSize(std::int64_t size, std::int64_t configured);
    // The (offset, length) byte ranges a download of `total` bytes is fetched in: the first
    // request asks for two part sizes, so that smaller objects arrive in one request; the rest
    // come in ranges of one part size, raised so that no download needs more than 10,000.
    static std::vector<std::pair<std::int64_t, std::int64_t>> downloadRanges(std::int64_t total,
                                                                             std::int64_t partSize);

    // The parts an open multipart upload holds: number → (ETag, size), over every page.
    std::map<int, std::pair<std::string, std::int64_t>> listParts(const std::string& bucket,
                                                                  const std::string& key,
                                                                  const std::string& uploadID,
                                                                  std::stop_token stop = {}) const;
    // Aborts the recorded uploads of `owner` started before `before` (seconds since the
    // epoch) and forgets them; returns how many. Failures to abort are ignored (the entry
    // is forgotten all the same).
    int abortStaleUploads(std::int64_t before) const;
    // Forgets a download recorded in `list` and deletes its temporary file (only a file with
    // a name of the shape downloads use). Returns false, and leaves both, while a download is
    // writing that file. Needs no account. Throws std::system_error when the list cannot be
    // written.
    static bool discardDownload(UnfinishedTransfers& list, const UnfinishedDownload& download);
    // Discards the downloads of every owner recorded in `list` and last run before `before`
    // (seconds since the epoch; a continued download counts from when it was continued);
    // returns how many.
    static int discardStaleDownloads(UnfinishedTransfers& list, std::int64_t before);
    // Discards every download of `owner` recorded in `unfinished` for that object and target,
    // the one download() would continue; false when one of them is being written.
    bool discardDownload(const std::string& bucket, const std::string& key,
                         const DownloadTarget& target) const;

    // Where unfinished multipart uploads and downloads are recorded (none when null), under
    // whose name, and whether upload() and download() continue one they find there.
    std::shared_ptr<UnfinishedTransfers> unfinished;
    std::string owner;
    bool resume = true;
    // When set and true at the moment a recorded multipart upload is stopped, the upload is
    // left open on the service and in `unfinished` for a later run to continue, instead of
    // being aborted (as when the application quits, rather than the user cancelling).
    std::shared_ptr<const std::atomic<bool>> keepWhenStopped;
    // Where the checks of transfers are counted, when set.
    std::shared_ptr<VerifyCounts> verifyCounts;

    R2Credentials credentials;
    TransferOptions options;
    std::shared_ptr<HttpSession> httpSession;
    SigV4Signer signer;
    Clock now;

private:
    void requireValidAccountID() const;
    void singleUpload(const std::string& file, std::int64_t size, const std::string& bucket,
                      const std::string& key, const std::optional<std::string>& contentType,
                      const ProgressCallback& progress, std::stop_token stop) const;
    void multipartUpload(const std::string& file, std::int64_t size, const std::string& bucket,
                         const std::string& key, const std::optional<std::string>& contentType,
                         const ProgressCallback& progress, std::stop_token stop) const;
    class PartUploads;
    class RangeDownload;
    class DownloadJournal;
    // The upload recorded for `identity` (uploadID empty) that can be continued, with the
    // parts to keep; forgets (and aborts) recorded uploads of an older state of the file.
    std::optional<std::string> resumableUpload(const UnfinishedUpload& identity,
                                               std::map<int, std::string>& kept,
                                               std::stop_token stop) const;
    // After a completion that got no answer: whether the upload's object is stored.
    bool storedAfterAll(const std::string& bucket, const std::string& key,
                        const std::string& uploadID, const std::map<int, std::string>& etags,
                        std::int64_t size) const;
    // Fetches the object into `temporary` and checks it by the size and the ETag the answers
    // told, as download() describes (VerifyError otherwise); returns its size. A download in ranges
    // is recorded in `journal` once the first answer has told the object's ETag.
    std::int64_t fetchInto(const std::string& bucket, const std::string& key,
                           const TemporaryFile& temporary, DownloadJournal& journal,
                           const ProgressCallback& progress, std::stop_token stop) const;
    // The temporary file of the recorded download of `journal`'s destination that can be
    // continued (then held by `journal`), or null; forgets recorded downloads of that
    // destination that cannot be, deleting their temporary files.
    std::unique_ptr<TemporaryFile> recordedDownload(DownloadJournal& journal,
                                                    const LocalFolder& folder) const;
    // Fetches the ranges the recorded download of `journal` misses into `temporary` and
    // checks the whole file; returns its size.
    std::int64_t resumeInto(const std::string& bucket, const std::string& key,
                            const TemporaryFile& temporary, DownloadJournal& journal,
                            const ProgressCallback& progress, std::stop_token stop) const;
    // A plain GET of the whole object, written through `fd`.
    HttpResponse fetchWhole(const std::string& bucket, const std::string& key, int fd,
                            std::stop_token stop, TransferCounters* counters) const;
    // Sends a request, reads the whole answer into memory, checks it and returns the body.
    std::string sendForBody(const HttpRequest& request, std::stop_token stop,
                            const RequestBody& body = RequestBody::none()) const;
};

}  // namespace kestovar
