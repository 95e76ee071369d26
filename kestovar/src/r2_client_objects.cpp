// Bucket and object operations of R2Client.
#include <algorithm>
#include <cmath>

#include "ascii.hpp"
#include "kestovar/crypto.hpp"
#include "kestovar/r2_client.hpp"
#include "kestovar/s3_date.hpp"
#include "kestovar/xml_element.hpp"

namespace kestovar {

// A PUT on the bucket alone, with no key and no body. The answer's body is dropped, so a failure
// shows only as a thrown error.
void R2Client::createBucket(const std::string& bucket, std::stop_token stop) const {
    sendForBody(request("PUT", bucket, std::nullopt, {}, {}, SigV4Signer::emptyPayloadHash()),
                stop);
}

void R2Client::deleteBucket(const std::string& bucket, std::stop_token stop) const {
    sendForBody(request("DELETE", bucket, std::nullopt, {}, {}, SigV4Signer::emptyPayloadHash()),
                stop);
}

// The signature covers the SHA-256 of the whole of `data`, so the body is hashed in memory before
// it is sent.
void R2Client::putObject(const std::string& bucket, const std::string& key, std::string_view data,
                         const std::optional<std::string>& contentType,
                         std::stop_token stop) const {
    HeaderMap headers;
    if (contentType) headers["Content-Type"] = *contentType;
    sendForBody(request("PUT", bucket, key, {}, headers, SigV4Signer::sha256Hex(data)), stop,
                RequestBody::memory(data));
}

void R2Client::deleteObject(const std::string& bucket, const std::string& key,
                            std::stop_token stop) const {
    sendForBody(request("DELETE", bucket, key, {}, {}, SigV4Signer::emptyPayloadHash()), stop);
}

namespace {

// Keys per multi-object delete request: 2,500 batchable keys go as three requests of 1000, 1000
// and 500.
constexpr std::size_t kDeleteBatch = 1000;

// An element's name without its namespace prefix.
std::string_view localName(const XMLElement& element) {
    // "s3:DeleteResult" gives "DeleteResult". A name without a colon comes back whole, so root
    // checks hold with or without a prefix.
    std::string_view name = element.name;
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

R2ObjectHead R2Client::headObject(const std::string& bucket, const std::string& key,
                                  std::stop_token stop) const {
    HttpRequest head = request("HEAD", bucket, key, {}, {}, SigV4Signer::emptyPayloadHash());
    // Sent directly rather than through sendForBody, since a HEAD answer has no body; check() gets
    // no body to read an error from.
    HttpResponse response = httpSession->send(head, RequestBody::none(), ResponseSink{}, stop);
    check(response, std::nullopt);
    R2ObjectHead result;
    result.size = parseInt64(response.header("Content-Length").value_or(""));
    result.contentType = response.header("Content-Type");
    result.lastModified = S3Date::parse(response.header("Last-Modified"));
    result.etag = response.header("ETag");
    constexpr std::string_view kMetaPrefix = "x-amz-meta-";
    // Header names are matched without regard to case and stored lowercased without the prefix:
    // "X-Amz-Meta-Owner: a" becomes metadata["owner"] = "a". Names that differ only in case
    // overwrite one another.
    for (const auto& [name, value] : response.headers) {
        std::string lower = asciiLowercase(name);
        if (lower.starts_with(kMetaPrefix))
            result.metadata[lower.substr(kMetaPrefix.size())] = value;
    }
    return result;
}

void R2Client::createFolder(const std::string& bucket, const std::string& prefix,
                            std::stop_token stop) const {
    // "photos" becomes "photos/" and "photos/" stays as it is; the folder is an empty object under
    // that key.
    putObject(bucket, prefix.ends_with('/') ? prefix : prefix + "/", "", std::nullopt, stop);
}

void R2Client::copyObject(const std::string& bucket, const std::string& from, const std::string& to,
                          const std::optional<std::string>& sourceBucket,
                          std::stop_token stop) const {
    // The copy source is this bucket unless sourceBucket names another, with the bucket and key
    // path-encoded together.
    HeaderMap headers{{"x-amz-copy-source", S3Encoding::path(sourceBucket.value_or(bucket), from)}};
    const std::string answer =
        sendForBody(request("PUT", bucket, to, {}, headers, SigV4Signer::emptyPayloadHash()), stop);
    // Only a CopyObjectResult says the copy is stored: an error document inside the 200, an
    // empty or unreadable body is a failure, so that a move never deletes its source after a
    // copy that may not have happened.
    throwErrorDocument(answer);
    std::optional<XMLElement> result;
    // A parse error is swallowed on purpose: it leaves `result` empty, so an unreadable body ends
    // in the same "not confirmed" error below.
    try {
        result = XMLElement::parse(answer);
    } catch (const R2Error&) {
    }
    if (!result || localName(*result) != "CopyObjectResult") {
        throw R2Error::invalidResponse("The copy was not confirmed");
    }
}

std::vector<std::pair<std::string, std::string>> R2Client::deleteObjects(
    const std::string& bucket, const std::vector<std::string>& keys, std::stop_token stop) const {
    std::vector<std::pair<std::string, std::string>> failures;
    // What stops the whole request (a cancellation) is thrown; any other failure is the
    // failure of the keys it concerns, and the rest still go.
    auto failed = [&](const std::string& key) {
        // Must be called only from inside a catch block: it rethrows the exception being handled
        // to sort it.
        try {
            throw;
        } catch (const CancelledError&) {
            throw;
        } catch (const TransportError& e) {
            if (e.isCancellation()) throw;
            failures.emplace_back(key, e.what());
        } catch (const std::exception& e) {
            failures.emplace_back(key, e.what());
        }
    };
    // Keys XML cannot carry go one request each; the others in batches.
    std::vector<const std::string*> batchable;
    // Keys that cannot travel in XML are deleted one by one before any batch goes out. Their
    // failures are listed like the others.
    for (const std::string& key : keys) {
        if (xmlCanCarry(key)) {
            batchable.push_back(&key);
            continue;
        }
        try {
            deleteObject(bucket, key, stop);
        } catch (...) {
            failed(key);
        }
    }
    // Each pass takes up to kDeleteBatch keys from start; end is clamped so the last batch may be
    // shorter.
    for (std::size_t start = 0; start < batchable.size(); start += kDeleteBatch) {
        const std::size_t end = std::min(batchable.size(), start + kDeleteBatch);
        // In quiet mode the answer lists only the keys that failed, so a DeleteResult without
        // Error elements means every key of the batch was deleted.
        std::string body = "<Delete><Quiet>true</Quiet>";
        for (std::size_t i = start; i < end; ++i) {
            body += "<Object><Key>" + xmlEscape(*batchable[i]) + "</Key></Object>";
        }
        body += "</Delete>";
        // The MD5 is taken over the finished body, so the body must not change after this line.
        HeaderMap headers{{"Content-MD5", crypto::base64(crypto::md5(body))},
                          {"Content-Type", "application/xml"}};
        try {
            XMLElement root = XMLElement::parse(
                sendForBody(request("POST", bucket, std::nullopt, {{"delete", ""}}, headers,
                                    SigV4Signer::sha256Hex(body)),
                            stop, RequestBody::memory(body)));
            if (localName(root) != "DeleteResult") {
                throw R2Error::invalidResponse("The answer to a batch delete was " + root.name);
            }
            for (const XMLElement* error : root.all("Error")) {
                // When the service gives no Message its Code is used; a missing Key is recorded as
                // an empty key.
                std::optional<std::string> message = error->childText("Message");
                if (!message) message = error->childText("Code");
                failures.emplace_back(error->childText("Key").value_or(""), message.value_or(""));
            }
        } catch (...) {
            // The batch as a whole failed: none of its keys counts as deleted.
            for (std::size_t i = start; i < end; ++i)
                failed(*batchable[i]);
        }
    }
    return failures;
}

std::string R2Client::presignedURL(const std::string& bucket, const std::string& key,
                                   std::string_view method, double expires) const {
    // Checked before the host is built from the credentials.
    requireValidAccountID();
    constexpr double kMaximum = 604'800;  // seven days, the service's limit
    // Anything at or below one second, and a value that is not a number, signs for 1 s.
    double clamped = expires > 1 ? std::min(expires, kMaximum) : 1;
    const std::string host = credentials.host();
    const std::string path = S3Encoding::path(bucket, key);
    // The cast drops any fraction, so 90.7 signs for 90 seconds.
    return "https://" + host + path + "?" +
           signer.presignedQuery(method, host, path, {}, static_cast<long long>(clamped), now());
}

}  // namespace kestovar
