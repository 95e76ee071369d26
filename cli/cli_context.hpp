// What every vandrel-cli command shares: parsed options, the client, cancellation and output.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "interrupt.hpp"
#include "kestovar/r2_client.hpp"

namespace vandrel::cli {

// A failure that is the user's to fix (bad arguments, missing settings): exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command line as parsed (see CommandLine); the limits of each value are checked there.
struct Options {
    std::string command;
    std::vector<std::string> arguments;  // positional, after the command
    bool recursive = false;              // ls -r
    bool longListing = false;            // find -l: date, size and key
    bool utc = false;                    // --utc: times in UTC instead of local time
    bool quiet = false;                  // -q: no progress and no line per finished item
    std::optional<std::string> account;  // --account NAME|UUID: a stored account
    std::optional<bool> useSystemProxy;  // --proxy system|direct
    long long partSizeMiB = 8;           // --part-size
    int concurrency = 4;                 // --concurrency: parts in flight per upload
    bool partSizeGiven = false;          // --part-size was on the command line
    bool concurrencyGiven = false;       // --concurrency was on the command line
    int jobs = 3;                        // --jobs: files at a time
    double expires = 604800;             // --expires: presigned link lifetime, seconds
    bool noResume = false;               // --no-resume: start unfinished transfers over
    long long limitUp = 0;               // --limit-rate(-up): bytes per second, 0 for none
    long long limitDown = 0;             // --limit-rate(-down): bytes per second, 0 for none
};

// "bucket/some/prefix/" → ("bucket", "some/prefix/"); "bucket" → ("bucket", "").
struct Location {
    std::string bucket;
    std::string key;
};
Location parseLocation(const std::string& text);

// Credentials from R2_ACCOUNT_ID, R2_ACCESS_KEY_ID, R2_SECRET_ACCESS_KEY, R2_JURISDICTION.
kestovar::R2Credentials credentialsFromEnvironment();

// The client for --account (see storedAccountClient), else for the environment's account.
kestovar::R2Client makeClient(const Options& options);

// Lets `client` record its multipart uploads and ranged downloads in the shared list of
// unfinished transfers and continue one an earlier run left (unless --no-resume); aborts its
// uploads recorded more than a week ago and discards downloads last run more than a week ago
// with their temporary files.
void recordUnfinished(kestovar::R2Client& client, const Options& options);

// "2024-05-01 12:34:56" in local time (as TZ says) or in UTC, or blanks of the same width
// when absent; `withZone` appends the offset from UTC (" +0200").
std::string formatDate(const std::optional<kestovar::Date>& date, bool utc, bool withZone = false);

}  // namespace vandrel::cli
