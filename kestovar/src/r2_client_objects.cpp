// Bucket and object operations of R2Client.
#include <algorithm>
#include <cmath>

#include "ascii.hpp"
#include "kestovar/crypto.hpp"
#include "kestovar/r2_client.hpp"
#include "kestovar/s3_date.hpp"
#include "kestovar/xml_element.hpp"

namespace kestovar {

void R2Client::createBucket(const std::string& bucket, std::stop_token stop) const {
    sendForBody(request("PUT", bucket, std::nullopt, {}, {}, SigV4Signer::emptyPayloadHash()),
                stop);
}

void R2Client::deleteBucket(const std::string& bucket, std::stop_token stop) const {
    sendForBody(request("DELETE", bucket, std::nullopt, {}, {}, SigV4Signer::emptyPayloadHash()),
                stop);
}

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

constexpr std::size_t kDeleteBatch = 1000;

}  // namespace

R2ObjectHead R2Client::headObject(const std::string& bucket, const std::string& key,
                                  std::stop_token stop) const {
    HttpRequest head = request("HEAD", bucket, key, {}, {}, SigV4Signer::emptyPayloadHash());
    HttpResponse response = httpSession->send(head, RequestBody::none(), ResponseSink{}, stop);
    check(response, std::nullopt);
    R2ObjectHead result;
    result.size = parseInt64(response.header("Content-Length").value_or(""));
    result.contentType = response.header("Content-Type");
    result.lastModified = S3Date::parse(response.header("Last-Modified"));
    result.etag = response.header("ETag");
    constexpr std::string_view kMetaPrefix = "x-amz-meta-";
    for (const auto& [name, value] : response.headers) {
        std::string lower = asciiLowercase(name);
        if (lower.starts_with(kMetaPrefix))
            result.metadata[lower.substr(kMetaPrefix.size())] = value;
    }
    return result;
}

void R2Client::createFolder(const std::string& bucket, const std::string& prefix,
                            std::stop_token stop) const {
    putObject(bucket, prefix.ends_with('/') ? prefix : prefix + "/", "", std::nullopt, stop);
}

void R2Client::copyObject(const std::string& bucket, const std::string& from, const std::string& to,
                          const std::optional<std::string>& sourceBucket,
                          std::stop_token stop) const {
    HeaderMap headers{{"x-amz-copy-source", S3Encoding::path(sourceBucket.value_or(bucket), from)}};
    throwErrorDocument(sendForBody(
        request("PUT", bucket, to, {}, headers, SigV4Signer::emptyPayloadHash()), stop));
}

std::vector<std::pair<std::string, std::string>> R2Client::deleteObjects(
    const std::string& bucket, const std::vector<std::string>& keys, std::stop_token stop) const {
    std::vector<std::pair<std::string, std::string>> failures;
    for (std::size_t start = 0; start < keys.size(); start += kDeleteBatch) {
        std::string body = "<Delete><Quiet>true</Quiet>";
        for (std::size_t i = start; i < std::min(keys.size(), start + kDeleteBatch); ++i) {
            body += "<Object><Key>" + xmlEscape(keys[i]) + "</Key></Object>";
        }
        body += "</Delete>";
        HeaderMap headers{{"Content-MD5", crypto::base64(crypto::md5(body))},
                          {"Content-Type", "application/xml"}};
        XMLElement root =
            XMLElement::parse(sendForBody(request("POST", bucket, std::nullopt, {{"delete", ""}},
                                                  headers, SigV4Signer::sha256Hex(body)),
                                          stop, RequestBody::memory(body)));
        for (const XMLElement* error : root.all("Error")) {
            std::optional<std::string> message = error->childText("Message");
            if (!message) message = error->childText("Code");
            failures.emplace_back(error->childText("Key").value_or(""), message.value_or(""));
        }
    }
    return failures;
}

std::string R2Client::presignedURL(const std::string& bucket, const std::string& key,
                                   std::string_view method, double expires) const {
    requireValidAccountID();
    constexpr double kMaximum = 604'800;  // seven days, the service's limit
    // Anything at or below one second, and a value that is not a number, signs for 1 s.
    double clamped = expires > 1 ? std::min(expires, kMaximum) : 1;
    const std::string host = credentials.host();
    const std::string path = S3Encoding::path(bucket, key);
    return "https://" + host + path + "?" +
           signer.presignedQuery(method, host, path, {}, static_cast<long long>(clamped), now());
}

}  // namespace kestovar
