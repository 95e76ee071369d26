// What a run that stopped half-way through a multipart upload leaves behind, made for tests
// and screenshots: the upload opened on the service with its first parts sent, and its entry.
#pragma once

#include <cstdint>
#include <string>

#include "kestovar/r2_client.hpp"
#include "kestovar/unfinished_transfers.hpp"

namespace vandrel::testing {

// Opens a multipart upload of `file` to `bucket`/`key` through `client`, sends its first
// `partsSent` parts (in the part size `client` uses for that file) and returns the entry the
// library records for it under `owner`, started at `started` (seconds since the epoch). The
// caller puts it in a file of unfinished transfers. Throws as the requests fail.
kestovar::UnfinishedUpload leaveUpload(const kestovar::R2Client& client, const std::string& owner,
                                       const std::string& bucket, const std::string& key,
                                       const std::string& file, int partsSent,
                                       std::int64_t started);

}  // namespace vandrel::testing
