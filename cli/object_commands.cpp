#include "object_commands.hpp"

#include <cstdio>

#include "shared/formatting.hpp"

namespace vandrel::cli {

using namespace kestovar;

namespace {

Location objectLocation(const std::string& text) {
    Location location = parseLocation(text);
    if (location.bucket.empty() || location.key.empty()) {
        throw UsageError("\"" + text + "\" does not name an object (BUCKET/KEY)");
    }
    return location;
}

std::string onlyBucket(const Options& options, const char* command) {
    if (options.arguments.size() != 1) throw UsageError(std::string(command) + " needs one BUCKET");
    const std::string& name = options.arguments[0];
    if (name.empty() || name.find('/') != std::string::npos) {
        throw UsageError("\"" + name + "\" is not a bucket name");
    }
    return name;
}

}  // namespace

int runRm(const Options& options) {
    if (options.arguments.empty()) throw UsageError("rm needs BUCKET/KEY or BUCKET/PREFIX/");
    R2Client client = makeClient(options);
    std::stop_token stop = interruptToken();
    int status = 0;
    for (const std::string& argument : options.arguments) {
        Location location = objectLocation(argument);
        if (!location.key.ends_with('/')) {
            client.deleteObject(location.bucket, location.key, stop);
            std::printf("deleted %s/%s\n", location.bucket.c_str(), location.key.c_str());
            continue;
        }
        // A folder: every key below it, its marker included.
        std::vector<std::string> keys = client.allKeys(location.bucket, location.key, stop);
        auto failures = client.deleteObjects(location.bucket, keys, stop);
        for (const auto& [key, error] : failures) {
            std::fprintf(stderr, "vandrel-cli: could not delete %s: %s\n", key.c_str(),
                         error.c_str());
        }
        std::printf("deleted %zu of %zu objects below %s/%s\n", keys.size() - failures.size(),
                    keys.size(), location.bucket.c_str(), location.key.c_str());
        if (!failures.empty()) status = 1;
    }
    return status;
}

int runMb(const Options& options) {
    std::string bucket = onlyBucket(options, "mb");
    makeClient(options).createBucket(bucket, interruptToken());
    std::printf("created bucket %s\n", bucket.c_str());
    return 0;
}

int runRb(const Options& options) {
    std::string bucket = onlyBucket(options, "rb");
    makeClient(options).deleteBucket(bucket, interruptToken());
    std::printf("deleted bucket %s\n", bucket.c_str());
    return 0;
}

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
        to.key += slash == std::string::npos ? from.key : from.key.substr(slash + 1);
    }
    R2Client client = makeClient(options);
    std::stop_token stop = interruptToken();
    client.copyObject(to.bucket, from.key, to.key, from.bucket, stop);
    if (move) client.deleteObject(from.bucket, from.key, stop);
    std::printf("%s %s/%s to %s/%s\n", move ? "moved" : "copied", from.bucket.c_str(),
                from.key.c_str(), to.bucket.c_str(), to.key.c_str());
    return 0;
}

int runStat(const Options& options) {
    if (options.arguments.size() != 1) throw UsageError("stat needs one BUCKET/KEY");
    Location location = objectLocation(options.arguments[0]);
    R2ObjectHead head =
        makeClient(options).headObject(location.bucket, location.key, interruptToken());
    std::printf("Key:           %s/%s\n", location.bucket.c_str(), location.key.c_str());
    std::printf("Size:          %lld (%s)\n", static_cast<long long>(head.size),
                formatByteCount(head.size).c_str());
    std::printf("Content-Type:  %s\n", head.contentType.value_or("").c_str());
    std::printf("ETag:          %s\n", head.etag.value_or("").c_str());
    std::printf("Last-Modified: %s\n", formatDate(head.lastModified).c_str());
    for (const auto& [name, value] : head.metadata) {
        std::printf("Metadata:      %s: %s\n", name.c_str(), value.c_str());
    }
    return 0;
}

int runPresign(const Options& options) {
    if (options.arguments.size() != 1) throw UsageError("presign needs one BUCKET/KEY");
    Location location = objectLocation(options.arguments[0]);
    std::printf("%s\n", makeClient(options)
                            .presignedURL(location.bucket, location.key, "GET", options.expires)
                            .c_str());
    return 0;
}

}  // namespace vandrel::cli
