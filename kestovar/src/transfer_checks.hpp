// Checks that what a transfer moved is what it was meant to move, by the MD5 digests that the
// service's ETags carry: a part's or a single PUT's ETag is the MD5 of its bytes; a completed
// multipart upload's is the MD5 of the concatenated binary part MD5s, "-" and the part count.
// ETags of any other form say nothing about the bytes and are not compared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestovar {

// What an ETag says about the bytes: the MD5 (lower-case hex) of the whole object (parts 0),
// or of the part MD5s of a multipart object of that many parts.
struct ETagDigest {
    std::string md5Hex;
    int parts = 0;
};
std::optional<ETagDigest> etagDigest(std::string_view etag);

// Throws VerifyError(upload) when `etag` is a plain MD5 other than `md5` (raw 16 bytes).
// Returns whether it was compared.
bool checkUploadedETag(std::string_view etag, std::string_view md5);
// Throws VerifyError(upload) when the completed object's `etag` disagrees with the parts'
// ETags (each already checked against its bytes). Returns whether it was compared.
bool checkCompletedETag(std::string_view etag, const std::map<int, std::string>& partETags);

// The MD5 (raw 16 bytes) of `length` bytes of the file at `offset`. Throws std::system_error,
// and CancelledError once `stop` is requested.
std::string md5OfFile(int fd, std::int64_t offset, std::int64_t length, const std::string& path,
                      std::stop_token stop = {});
// The digest (lower-case hex) a multipart object's ETag carries for the file cut into
// consecutive parts of `sizes` bytes from its start: the MD5 of the parts' binary MD5s. Reads
// the file once. Throws like md5OfFile.
std::string multipartDigestOfFile(int fd, const std::vector<std::int64_t>& sizes,
                                  const std::string& path, std::stop_token stop = {});

}  // namespace kestovar
