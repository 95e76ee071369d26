/*
 * Parses service ETags into the MD5 they carry and compares them with digests computed here,
 * throwing VerifyError on a mismatch. etagDigest feeds both checks. md5OfFile hashes a slice of a
 * file with OpenSSL, and multipartDigestOfFile runs it over consecutive parts to get the value a
 * multipart ETag holds.
 */
#include "transfer_checks.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "kestovar/crypto.hpp"
#include "kestovar/r2_error.hpp"

namespace kestovar {

namespace {

bool isHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to F need lowering, since callers pass text that isHex has accepted.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string fromHex(std::string_view hex) {
    std::string out;
    // Reads two hex digits per byte; callers pass a 32-character MD5, which gives 16 bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

}  // namespace

std::optional<ETagDigest> etagDigest(std::string_view etag) {
    if (etag.starts_with("W/")) return std::nullopt;  // a weak ETag says nothing exact
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') {
        etag = etag.substr(1, etag.size() - 2);
    }
    // The first 32 characters must be hex; anything shorter is not an MD5 ETag.
    if (etag.size() < 32 || !isHex(etag.substr(0, 32))) return std::nullopt;
    ETagDigest digest{lower(etag.substr(0, 32)), 0};
    if (etag.size() == 32) return digest;
    std::string_view count = etag.substr(32);
    // The suffix is "-" followed by one to five digits, so "<32 hex>-3" gives parts 3, and "-0" is
    // rejected below.
    if (count.size() < 2 || count.size() > 6 || count.front() != '-') return std::nullopt;
    count.remove_prefix(1);
    for (char c : count) {
        if (c < '0' || c > '9') return std::nullopt;
        digest.parts = digest.parts * 10 + (c - '0');
    }
    if (digest.parts < 1) return std::nullopt;
    return digest;
}

bool checkUploadedETag(std::string_view etag, std::string_view md5) {
    const std::optional<ETagDigest> digest = etagDigest(etag);
    // Multipart or unparsable ETags give false, which means no comparison was made, not that the
    // check failed.
    if (!digest || digest->parts != 0) return false;
    if (digest->md5Hex != crypto::hex(md5)) throw VerifyError(VerifyError::Direction::upload);
    return true;
}

bool checkCompletedETag(std::string_view etag, const std::map<int, std::string>& partETags) {
    const std::optional<ETagDigest> digest = etagDigest(etag);
    if (!digest || digest->parts == 0) return false;
    std::string digests;
    // std::map iterates in part-number order, the order in which the binary MD5s are concatenated.
    // If any part ETag is not a plain MD5, the whole check is skipped.
    for (const auto& [number, partETag] : partETags) {
        const std::optional<ETagDigest> part = etagDigest(partETag);
        if (!part || part->parts != 0) return false;
        digests += fromHex(part->md5Hex);
    }
    // A different part count counts as a mismatch, not as a skipped check.
    if (digest->parts != static_cast<int>(partETags.size()) ||
        digest->md5Hex != crypto::hex(crypto::md5(digests))) {
        throw VerifyError(VerifyError::Direction::upload);
    }
    return true;
}

std::string md5OfFile(int fd, std::int64_t offset, std::int64_t length, const std::string& path,
                      std::stop_token stop) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not available");
    }
    std::vector<char> buffer(1024 * 1024);
    while (length > 0) {
        // Cancellation is checked before each chunk, so it takes effect within one buffer's read.
        if (stop.stop_requested()) throw CancelledError();
        // pread reads at an explicit offset and leaves the descriptor's file position alone; each
        // pass reads at most one 1 MiB buffer.
        const ssize_t n =
            ::pread(fd, buffer.data(),
                    static_cast<std::size_t>(std::min<std::int64_t>(length, buffer.size())),
                    static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file ended before length bytes were read, which is reported
        // as EIO.
        if (n <= 0) {
            if (n == 0) errno = EIO;
            throw std::system_error(errno, std::generic_category(),
                                    "Could not read \"" + path + "\"");
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
        offset += n;
        length -= n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string multipartDigestOfFile(int fd, const std::vector<std::int64_t>& sizes,
                                  const std::string& path, std::stop_token stop) {
    std::string digests;
    // An MD5 is 16 bytes, so the digests take 16 bytes per part.
    digests.reserve(sizes.size() * 16);
    std::int64_t offset = 0;
    for (const std::int64_t size : sizes) {
        digests += md5OfFile(fd, offset, size, path, stop);
        offset += size;
    }
    return crypto::hex(crypto::md5(digests));
}

}  // namespace kestovar
