// AWS Signature Version 4: header signing and presigned query strings.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "kestovar/models.hpp"
#include "kestovar/s3_encoding.hpp"

namespace kestovar {

// The two renderings of an instant that signing needs, in UTC.
struct Stamp {
    explicit Stamp(Date instant);
    std::string date;     // 20240102
    std::string amzDate;  // 20240102T030405Z
};

using HeaderMap = std::map<std::string, std::string>;

struct SigV4Signer {
    std::string accessKeyID;
    std::string secretAccessKey;
    std::string region;
    std::string service;

    static const std::string& emptyPayloadHash();
    static constexpr std::string_view unsignedPayload = "UNSIGNED-PAYLOAD";
    static std::string sha256Hex(std::string_view data);

    // The caller's headers plus x-amz-date, x-amz-content-sha256 and Authorization.
    HeaderMap signedHeaders(std::string_view method, std::string_view host,
                            std::string_view encodedPath, const QueryItems& query,
                            const HeaderMap& headers, std::string_view payloadHash,
                            Date date) const;

    // A complete presigned query string, X-Amz-Signature last.
    std::string presignedQuery(std::string_view method, std::string_view host,
                               std::string_view encodedPath, const QueryItems& query,
                               long long expires, Date date) const;

    std::string sign(std::string_view canonicalRequest, const Stamp& stamp,
                     std::string_view scope) const;
};

}  // namespace kestovar
