// The storage client: one account's credentials and endpoint bound to an HTTP session.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kestovar/http_session.hpp"
#include "kestovar/models.hpp"
#include "kestovar/r2_error.hpp"
#include "kestovar/s3_encoding.hpp"
#include "kestovar/sigv4_signer.hpp"

namespace kestovar {

// Every operation blocks until done and may be called from any thread. A stop requested on
// the token ends it promptly with CancelledError. Failures throw R2Error, TransportError,
// CancelledError or InvalidAccountIDError.
class R2Client {
public:
    using Clock = std::function<Date()>;
    static Date systemNow();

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

    std::vector<R2Bucket> listBuckets(std::stop_token stop = {}) const;
    R2ListPage listObjects(const std::string& bucket, const std::string& prefix,
                           const std::optional<std::string>& delimiter,
                           const std::optional<std::string>& continuationToken, int maxKeys,
                           std::stop_token stop = {}) const;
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

    R2Credentials credentials;
    TransferOptions options;
    std::shared_ptr<HttpSession> httpSession;
    SigV4Signer signer;
    Clock now;

private:
    void requireValidAccountID() const;
    // Sends a request, reads the whole answer into memory, checks it and returns the body.
    std::string sendForBody(const HttpRequest& request, std::stop_token stop,
                            const RequestBody& body = RequestBody::none()) const;
};

}  // namespace kestovar
