// Value types exchanged between the storage client and its callers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar {

// An instant as the service reports it (millisecond precision).
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

// The provider's account-scoped S3 API domain.
inline constexpr std::string_view kBaseDomain = "r2.cloudflarestorage.com";

enum class R2Jurisdiction { default_, eu, fedramp };

inline constexpr std::array<R2Jurisdiction, 3> kAllJurisdictions = {
    R2Jurisdiction::default_, R2Jurisdiction::eu, R2Jurisdiction::fedramp};

std::string_view rawValue(R2Jurisdiction jurisdiction);
// Accepts exactly "default", "eu" and "fedramp" (case-sensitive).
std::optional<R2Jurisdiction> jurisdictionFromRawValue(std::string_view raw);
std::string hostSuffix(R2Jurisdiction jurisdiction);

struct R2Credentials {
    std::string accountID;
    std::string accessKeyID;
    std::string secretAccessKey;
    R2Jurisdiction jurisdiction = R2Jurisdiction::default_;

    // accountID + "." + the jurisdiction's host suffix, unaltered.
    std::string host() const;
    bool operator==(const R2Credentials&) const = default;
};

struct R2Bucket {
    std::string name;
    std::optional<Date> creationDate;

    const std::string& id() const { return name; }
    bool operator==(const R2Bucket&) const = default;
};

struct R2Object {
    std::string key;
    std::int64_t size = 0;
    std::optional<Date> lastModified;
    std::optional<std::string> etag;

    const std::string& id() const { return key; }
    bool operator==(const R2Object&) const = default;
};

struct R2ListPage {
    std::vector<std::string> folders;
    std::vector<R2Object> objects;
    std::optional<std::string> nextContinuationToken;

    bool operator==(const R2ListPage&) const = default;
};

struct R2ObjectHead {
    std::int64_t size = 0;
    std::optional<std::string> contentType;
    std::optional<Date> lastModified;
    std::optional<std::string> etag;
    std::map<std::string, std::string> metadata;

    bool operator==(const R2ObjectHead&) const = default;
};

struct TransferOptions {
    static constexpr std::int64_t kMinimumPartSize = 5'242'880;

    // Clamps partConcurrency to at least 1 and partSize to at least 5 MiB.
    TransferOptions(int partConcurrency, std::int64_t partSize);

    int partConcurrency;
    std::int64_t partSize;

    bool operator==(const TransferOptions&) const = default;
};

// Reads a signed 64-bit decimal integer with an optional leading sign; anything else,
// including an overflow, gives 0.
std::int64_t parseInt64(std::string_view text);

}  // namespace kestovar
