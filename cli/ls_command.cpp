/*
 * Prints buckets, or the keys below a prefix, for the ls command. With no argument it prints each
 * bucket's creation date and name. With BUCKET[/PREFIX] it pages through listObjects, collecting
 * the folders and objects of every page, then prints the folders as DIR rows followed by one row
 * per object giving date, size and key.
 */
#include "ls_command.hpp"

#include <cstdio>

namespace vandrel::cli {

using namespace kestovar;

namespace {

void printObject(const R2Object& object, bool utc) {
    std::printf("%s %14lld  %s\n", formatDate(object.lastModified, utc).c_str(),
                static_cast<long long>(object.size), object.key.c_str());
}

}  // namespace

int runLs(const Options& options) {
    if (options.arguments.size() > 1) throw UsageError("ls takes at most one BUCKET[/PREFIX]");
    R2Client client = makeClient(options);
    std::stop_token stop = interruptToken();

    if (options.arguments.empty()) {
        for (const R2Bucket& bucket : client.listBuckets(stop)) {
            std::printf("%s  %s\n", formatDate(bucket.creationDate, options.utc).c_str(),
                        bucket.name.c_str());
        }
        return 0;
    }

    Location location = parseLocation(options.arguments[0]);
    if (location.bucket.empty())
        throw UsageError("No bucket name in \"" + options.arguments[0] + "\"");
    std::optional<std::string> delimiter;
    // "/" makes the service fold deeper keys into folder entries, so only one level is shown. With
    // --recursive the delimiter stays empty and every key below the prefix comes back as an
    // object.
    if (!options.recursive) delimiter = "/";

    // Every page is gathered first so that the folders of all pages come before the objects.
    std::vector<std::string> folders;
    std::vector<R2Object> objects;
    std::optional<std::string> token;
    // Pages of up to 1000 entries each; the loop ends on the first page that carries no
    // continuation token.
    do {
        R2ListPage page =
            client.listObjects(location.bucket, location.key, delimiter, token, 1000, stop);
        folders.insert(folders.end(), page.folders.begin(), page.folders.end());
        for (auto& object : page.objects)
            objects.push_back(std::move(object));
        token = std::move(page.nextContinuationToken);
    } while (token);
    for (const std::string& folder : folders) {
        // Nineteen blank columns stand in for the date, so DIR sits under the size column of the
        // object rows.
        std::printf("%19s %14s  %s\n", "", "DIR", folder.c_str());
    }
    for (const R2Object& object : objects)
        printObject(object, options.utc);
    return 0;
}

}  // namespace vandrel::cli
