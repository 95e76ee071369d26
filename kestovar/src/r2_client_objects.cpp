// Bucket and object operations of R2Client.
#include "kestovar/r2_client.hpp"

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

}  // namespace kestovar
