/*
 * Implements rm, mb, rb, cp, mv, stat and presign on an R2Client built from the options. Each
 * command first checks its arguments with helpers that throw UsageError, then builds the client
 * and passes the interrupt token to its requests, so a usage mistake never reaches the network. rm
 * works through its arguments one by one, reports each failure and goes on, returning 1 if any
 * failed. The other commands do a single operation and let any error propagate to main.
 */
#include "object_commands.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "error_text.hpp"
#include "kestovar/s3_date.hpp"
#include "shared/formatting.hpp"

namespace vandrel::cli {

using namespace kestovar;

namespace {

Location objectLocation(const std::string& text) {
    Location location = parseLocation(text);
    // Both parts must be non-empty, so text that names only a bucket is rejected here.
    if (location.bucket.empty() || location.key.empty()) {
        throw UsageError("\"" + text + "\" does not name an object (BUCKET/KEY)");
    }
    return location;
}

// A bucket name; "photos/" names the bucket photos too.
std::string onlyBucket(const Options& options, const char* command) {
    if (options.arguments.size() != 1) throw UsageError(std::string(command) + " needs one BUCKET");
    std::string name = options.arguments[0];
    // Only one trailing slash is dropped: "photos/" becomes "photos", but "photos//" keeps a slash
    // and is rejected below.
    if (name.ends_with('/')) name.pop_back();
    if (name.empty() || name.find('/') != std::string::npos) {
        throw UsageError("\"" + options.arguments[0] + "\" is not a bucket name");
    }
    return name;
}

// Deletes every key below a prefix, its marker included: a failed batch or key is reported
// and the others still go. Returns whether everything went.
bool deletePrefix(const R2Client& client, const Location& location, const Options& options,
                  std::stop_token stop) {
    // Every key below the prefix is listed before any is deleted. deleteObjects returns the keys
    // that could not be deleted, each paired with its error text.
    std::vector<std::string> keys = client.allKeys(location.bucket, location.key, stop);
    const auto failures = client.deleteObjects(location.bucket, keys, stop);
    for (const auto& [key, error] : failures) {
        std::fprintf(stderr, "vandrel-cli: could not delete %s/%s: %s\n", location.bucket.c_str(),
                     key.c_str(), error.c_str());
    }
    // Assumes each failure names a distinct listed key: with 5 keys and 2 failures this prints
    // "deleted 3 of 5". A prefix with no keys prints 0 of 0 and counts as success.
    const std::size_t deleted = keys.size() - failures.size();
    if (!options.quiet) {
        std::printf("deleted %zu of %zu objects below %s/%s\n", deleted, keys.size(),
                    location.bucket.c_str(), location.key.c_str());
    }
    return deleted == keys.size();
}

}  // namespace

int runRm(const Options& options) {
    if (options.arguments.empty()) throw UsageError("rm needs BUCKET/KEY or BUCKET/PREFIX/");
    // Every argument is checked before anything is deleted.
    std::vector<Location> locations;
    for (const std::string& argument : options.arguments)
        locations.push_back(objectLocation(argument));
    R2Client client = makeClient(options);
    std::stop_token stop = interruptToken();
    int failed = 0;
    for (const Location& location : locations) {
        try {
            // A key ending in "/" is a prefix, and everything below it is deleted; any other key
            // deletes only that exact object.
            if (location.key.ends_with('/')) {
                if (!deletePrefix(client, location, options, stop)) ++failed;
                continue;
            }
            client.deleteObject(location.bucket, location.key, stop);
            if (!options.quiet)
                std::printf("deleted %s/%s\n", location.bucket.c_str(), location.key.c_str());
        } catch (const CancelledError&) {
            // A stop ends the whole command, rather than being counted as one failed argument
            // before moving on to the next.
            throw;
        } catch (...) {
            std::fprintf(stderr, "vandrel-cli: could not delete %s/%s: %s\n",
                         location.bucket.c_str(), location.key.c_str(),
                         errorText(std::current_exception()).c_str());
            ++failed;
        }
        // Flushing after each argument keeps stdout's "deleted" lines in step with the error lines
        // on stderr when both go to the same place.
        std::fflush(stdout);
    }
    // The summary is printed only for several arguments; a single failure already has its own
    // message.
    if (failed > 0 && locations.size() > 1) {
        std::fprintf(stderr, "vandrel-cli: %d of %zu arguments failed\n", failed, locations.size());
    }
    return failed > 0 ? 1 : 0;
}

int runMb(const Options& options) {
    std::string bucket = onlyBucket(options, "mb");
    makeClient(options).createBucket(bucket, interruptToken());
    if (!options.quiet) std::printf("created bucket %s\n", bucket.c_str());
    return 0;
}

int runRb(const Options& options) {
    std::string bucket = onlyBucket(options, "rb");
    makeClient(options).deleteBucket(bucket, interruptToken());
    if (!options.quiet) std::printf("deleted bucket %s\n", bucket.c_str());
    return 0;
}

// The copy is done by the service with copyObject. For mv, the source is deleted only after the
// copy returns, so a failed copy throws before anything is removed. A failed delete leaves both
// objects in place.
int runCopy(const Options& options, bool move) {
    if (options.arguments.size() != 2) {
        throw UsageError(std::string(move ? "mv" : "cp") + " needs SOURCE and DESTINATION");
    }
    Location from = objectLocation(options.arguments[0]);
    Location to = parseLocation(options.arguments[1]);
    if (to.bucket.empty()) throw UsageError("No bucket name in \"" + options.arguments[1] + "\"");
    if (from.key.ends_with('/')) throw UsageError("cp and mv take single objects, not folders");
    // A destination folder keeps the source's name.
    if (to.key.empty() || to.key.ends_with('/')) {
        auto slash = from.key.rfind('/');
        // Example: copying "a/b/c.txt" to "photos/" gives "photos/c.txt", and to "photos" gives
        // the key "c.txt".
        to.key += slash == std::string::npos ? from.key : from.key.substr(slash + 1);
    }
    // The copy would succeed and the delete would then remove the only copy.
    if (move && from.bucket == to.bucket && from.key == to.key) {
        throw UsageError("cannot move " + from.bucket + "/" + from.key +
                         " onto itself; nothing was changed");
    }
    R2Client client = makeClient(options);
    std::stop_token stop = interruptToken();
    client.copyObject(to.bucket, from.key, to.key, from.bucket, stop);
    if (move) client.deleteObject(from.bucket, from.key, stop);
    if (!options.quiet) {
        std::printf("%s %s/%s to %s/%s\n", move ? "moved" : "copied", from.bucket.c_str(),
                    from.key.c_str(), to.bucket.c_str(), to.key.c_str());
    }
    return 0;
}

int runStat(const Options& options) {
    if (options.arguments.size() != 1) throw UsageError("stat needs one BUCKET/KEY");
    Location location = objectLocation(options.arguments[0]);
    R2Client client = makeClient(options);
    // A HEAD of our own: the response headers beyond what R2ObjectHead carries are shown too.
    HttpRequest head = client.request("HEAD", location.bucket, location.key, {}, {},
                                      SigV4Signer::emptyPayloadHash());
    HttpResponse response =
        client.httpSession->send(head, RequestBody::none(), ResponseSink{}, interruptToken());
    // A HEAD answer has no body, so the status is checked without one.
    R2Client::check(response, std::nullopt);
    auto header = [&](const char* name) { return response.header(name).value_or(""); };
    std::int64_t size = parseInt64(header("Content-Length"));
    std::printf("Key:           %s/%s\n", location.bucket.c_str(), location.key.c_str());
    std::printf("Size:          %lld (%s)\n", static_cast<long long>(size),
                formatByteCount(size).c_str());
    std::printf("Content-Type:  %s\n", header("Content-Type").c_str());
    std::printf("ETag:          %s\n", header("ETag").c_str());
    std::printf(
        "Last-Modified: %s\n",
        formatDate(S3Date::parse(response.header("Last-Modified")), options.utc, true).c_str());
    for (const char* name : {"Cache-Control", "Content-Disposition", "Content-Encoding"}) {
        if (auto value = response.header(name)) {
            std::printf("%-14s %s\n", (std::string(name) + ":").c_str(), value->c_str());
        }
    }
    std::map<std::string, std::string> metadata;
    // Names are lowercased before the prefix test, so "X-Amz-Meta-Owner" and "x-amz-meta-owner"
    // both show as "owner". If two names collide after lowercasing, the later one wins. The map
    // prints the entries sorted by name.
    for (const auto& [name, value] : response.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // substr(11) drops the eleven characters of "x-amz-meta-".
        if (lower.starts_with("x-amz-meta-")) metadata[lower.substr(11)] = value;
    }
    for (const auto& [name, value] : metadata) {
        std::printf("Metadata:      %s: %s\n", name.c_str(), value.c_str());
    }
    return 0;
}

// Prints only the URL on stdout, so a script can capture it directly; its lifetime comes from
// --expires.
int runPresign(const Options& options) {
    if (options.arguments.size() != 1) throw UsageError("presign needs one BUCKET/KEY");
    Location location = objectLocation(options.arguments[0]);
    std::printf("%s\n", makeClient(options)
                            .presignedURL(location.bucket, location.key, "GET", options.expires)
                            .c_str());
    return 0;
}

}  // namespace vandrel::cli
