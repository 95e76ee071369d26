// Transfers whose local end is a stream rather than a file: `put - KEY` reads standard input,
// `get KEY -` writes standard output. The library transfers files only, so these drive the
// client's signed requests themselves, with the same rules: one PUT below two part sizes,
// otherwise a multipart upload with options.partConcurrency parts in flight, each part tried
// up to three times, aborted on the service when it fails or is stopped. Blocking; a stop on
// the token ends them promptly with CancelledError.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "kestovar/r2_client.hpp"

namespace vandrel::cli {

// Uploads everything read from `fd` up to its end to one key. A stream longer than 10,000
// parts fails (and is aborted): a larger part size carries it.
void uploadStream(const kestovar::R2Client& client, int fd, const std::string& bucket,
                  const std::string& key, const std::optional<std::string>& contentType,
                  const kestovar::ProgressCallback& progress, std::stop_token stop);

// Writes an object to `fd` in order, fetched as byte ranges of options.partSize (64 MiB at
// most) with options.partConcurrency ranges in flight, each pinned to the object's ETag.
// Nothing is written before the object is known to exist, and an error answer never is.
void downloadStream(const kestovar::R2Client& client, const std::string& bucket,
                    const std::string& key, int fd, const kestovar::ProgressCallback& progress,
                    std::stop_token stop);

}  // namespace vandrel::cli
