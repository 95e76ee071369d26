#include "transfer_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "command_line.hpp"
#include "error_text.hpp"
#include "progress_display.hpp"
#include "shared/content_type.hpp"
#include "shared/formatting.hpp"
#include "stream_transfers.hpp"
#include "transfers/transfer_paths.hpp"

namespace vandrel::cli {

using namespace kestovar;
namespace fs = std::filesystem;

namespace {

struct Job {
    std::string name;  // leads the progress line
    std::string what;  // names the transfer in its finished or failed line
    std::int64_t size = 0;
    std::function<void(const ProgressCallback&, std::stop_token)> run;
};

// Runs the jobs `parallel` at a time; returns the exit code: interruptExitCode() when a stop
// left a job cancelled or unstarted, even when the others finished.
int runJobs(std::vector<Job>& jobs, int parallel, ProgressDisplay& display, int failures) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{failures};
    std::atomic<std::size_t> ended{0};  // jobs that ran to their end, however it went
    std::atomic<bool> cancelled{false};
    std::stop_token stop = interruptToken();
    auto worker = [&] {
        for (std::size_t i = next++; i < jobs.size() && !stop.stop_requested(); i = next++) {
            Job& job = jobs[i];
            int line = display.begin(job.name, job.what, job.size);
            try {
                job.run([&](std::int64_t done,
                            std::int64_t total) { display.update(line, done, total); },
                        stop);
                display.end(line, ProgressDisplay::Outcome::done);
            } catch (const CancelledError&) {
                display.end(line, ProgressDisplay::Outcome::cancelled);
                cancelled = true;
            } catch (...) {
                display.end(line, ProgressDisplay::Outcome::failed,
                            errorText(std::current_exception()));
                ++failed;
            }
            ++ended;
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < std::max(parallel, 1); ++i)
            workers.emplace_back(worker);
    }
    if (cancelled || ended < jobs.size()) return interruptExitCode();
    return failed > 0 ? 1 : 0;
}

// Runs the jobs of put or get, then says how many of the files that went could not be
// compared with an MD5 digest the service gave (ETags of another form): an upload is then not
// verified at all, a download only by its size.
int runCheckedJobs(std::vector<Job>& jobs, int parallel, ProgressDisplay& display, int failures,
                   const R2Client& client, bool quiet, bool upload) {
    const int code = runJobs(jobs, parallel, display, failures);
    const VerifyCounts& counts = *client.verifyCounts;
    const std::int64_t unchecked = counts.bySizeOnly;
    if (quiet || unchecked == 0) return code;
    const std::string of =
        std::to_string(unchecked) + " of " + std::to_string(unchecked + counts.compared);
    display.note(upload ? "vandrel-cli: note: " + of +
                              " uploads were not verified: the service's ETags carry no MD5 "
                              "digest to compare"
                        : "vandrel-cli: note: " + of +
                              " downloads were checked by size only: the service did not tell "
                              "an MD5 digest to compare");
    return code;
}

// What a path that is neither a regular file nor a folder is, for a message.
std::string kindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::symlink:
            return "a symbolic link";
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return "not a regular file";
    }
}

// Reports what the walk of a folder leaves out besides hidden entries (which it skips by
// rule): symbolic links, pipes, sockets and devices, each on a line of its own.
void reportSkippedEntries(const fs::path& folder, ProgressDisplay& display) {
    // A folder that cannot be read is reported by the upload's own walk; skipping it here
    // keeps the walk going to what lies beyond it.
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error),
        end;
    for (; !error && walk != end; walk.increment(error)) {
        if (walk->path().filename().string().starts_with(".")) {
            walk.disable_recursion_pending();
            continue;
        }
        fs::file_status status = walk->symlink_status(error);
        if (error) {
            error.clear();
            continue;
        }
        if (fs::is_regular_file(status) || fs::is_directory(status)) continue;
        display.note("vandrel-cli: skipped " + walk->path().string() + ": " +
                     kindOf(status.type()));
    }
}

// Refuses, before anything is sent, a file that the service would not take in the way the
// part size sends it: one PUT carries at most 5 GiB, an upload at most 10,000 parts of 5 GiB.
// A file that needs more than 10,000 parts of the chosen size goes up in larger parts, which
// is said on stderr.
void checkUploadLimits(const std::string& file, std::int64_t size, std::int64_t partSize,
                       ProgressDisplay& display) {
    const std::string named = "\"" + file + "\" (" + formatByteCount(size) + ")";
    if (size < 2 * partSize) {
        if (size > kMaximumSinglePut) {
            throw UsageError(named +
                             " would go up in one request, above the 5 GiB one request may "
                             "carry; use a --part-size of at most " +
                             std::to_string(size / 2 / kMiB));
        }
        return;
    }
    const std::int64_t used = R2Client::multipartPartSize(size, partSize);
    if (used > kMaximumPartSizeMiB * kMiB) {
        throw UsageError(named +
                         " is larger than 10,000 parts of 5 GiB, the most one upload "
                         "can carry");
    }
    if (used != partSize) {
        display.note("vandrel-cli: " + named + " needs more than 10,000 parts of " +
                     std::to_string(partSize / kMiB) + " MiB: its parts are " +
                     std::to_string(used / kMiB) + " MiB");
    }
}

// Gives a downloaded file the object's modification time (the access time stays), reaching
// it as the download did: no link below the chosen folder is followed.
void setModificationTime(const DownloadTarget& target, Date when) {
    const auto milliseconds = when.time_since_epoch().count();
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(milliseconds / 1000 - (milliseconds % 1000 < 0));
    times[1].tv_nsec = static_cast<long>((milliseconds % 1000 + 1000) % 1000 * 1'000'000);
    const std::size_t slash = target.relativePath.rfind('/');
    const LocalFolder folder =
        LocalFolder::open(target.root, false)
            .descend(slash == std::string::npos
                         ? std::string_view()
                         : std::string_view(target.relativePath).substr(0, slash),
                     false);
    const std::string name = target.relativePath.substr(slash + 1);
    if (::utimensat(folder.fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw pathError(errno, "Could not set the modification time of", target.path());
    }
}

int putStandardInput(const Options& options, const Location& target) {
    if (target.key.empty() || target.key.ends_with('/')) {
        throw UsageError("put - needs the key to write: BUCKET/KEY");
    }
    R2Client client = makeClient(options);
    ProgressDisplay display("uploaded", options.quiet);
    std::vector<Job> jobs{
        Job{target.key, "standard input to " + target.bucket + "/" + target.key, 0,
            [&client, target](const ProgressCallback& progress, std::stop_token stop) {
                uploadStream(client, STDIN_FILENO, target.bucket, target.key,
                             contentTypeFor(target.key), progress, stop);
            }}};
    return runJobs(jobs, 1, display, 0);
}

int getStandardOutput(const Options& options, const Location& source) {
    if (source.key.empty() || source.key.ends_with('/')) {
        throw UsageError("get to - writes one object: BUCKET/KEY");
    }
    R2Client client = makeClient(options);
    // Standard output carries the object: finished lines would mix with it.
    ProgressDisplay display("downloaded", options.quiet, false);
    std::vector<Job> jobs{
        Job{source.key, source.bucket + "/" + source.key + " to standard output", 0,
            [&client, source](const ProgressCallback& progress, std::stop_token stop) {
                downloadStream(client, source.bucket, source.key, STDOUT_FILENO, progress, stop);
            }}};
    return runJobs(jobs, 1, display, 0);
}

}  // namespace

int runPut(const Options& options) {
    if (options.arguments.size() < 2) throw UsageError("put needs PATH... BUCKET[/PREFIX/]");
    Location target = parseLocation(options.arguments.back());
    if (target.bucket.empty())
        throw UsageError("No bucket name in \"" + options.arguments.back() + "\"");
    std::vector<std::string> paths(options.arguments.begin(), options.arguments.end() - 1);
    if (std::find(paths.begin(), paths.end(), "-") != paths.end()) {
        if (paths.size() != 1) throw UsageError("\"-\" (standard input) must be the only source");
        return putStandardInput(options, target);
    }
    R2Client client = makeClient(options);
    recordUnfinished(client, options);
    client.verifyCounts = std::make_shared<VerifyCounts>();

    // One file to a key that does not end in "/" takes that key; otherwise the target is a
    // folder and the files keep their names (a folder's own name leads).
    std::string prefix = target.key;
    std::error_code error;
    bool exactKey = paths.size() == 1 && !prefix.empty() && !prefix.ends_with('/') &&
                    !fs::is_directory(paths[0], error);
    if (!exactKey && !prefix.empty() && !prefix.ends_with('/')) prefix += '/';

    ProgressDisplay display("uploaded", options.quiet);
    std::vector<Job> jobs;
    std::map<std::string, std::string> sourceOfKey;
    int failures = 0;
    for (const std::string& path : paths) {
        // A link named on the command line stands for its target. Anything but a regular file
        // or a folder is refused before it is opened: opening a named pipe waits for a writer.
        fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found) {
            display.note("vandrel-cli: " + path + ": no such file or folder");
            ++failures;
            continue;
        }
        if (error) {
            display.note("vandrel-cli: " + path + ": " + error.message());
            ++failures;
            continue;
        }
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
            display.note("vandrel-cli: " + path + ": " + kindOf(status.type()) +
                         ", not a regular file or folder (\"-\" reads standard input)");
            ++failures;
            continue;
        }
        if (fs::is_directory(status)) reportSkippedEntries(path, display);
        // With a key of its own, a single file's name does not matter.
        const LocalFiles found = exactKey ? LocalFiles{{LocalFile{path, {}}}, {}} : filesAt(path);
        for (const SkippedPath& skipped : found.skipped) {
            const std::string shown = "\"" + printableName(skipped.path.string()) + "\"";
            if (skipped.reason == SkippedPath::Reason::invalidName) {
                display.note("vandrel-cli: error: not uploading " + shown +
                             ": its name is not valid UTF-8, which object keys must be");
            } else {
                display.note("vandrel-cli: warning: skipped " + shown +
                             ": cannot read it: " + skipped.error);
            }
            ++failures;
        }
        for (const LocalFile& local : found.files) {
            std::string key = exactKey ? prefix : prefix + local.relativePath;
            std::string file = local.file.string();
            auto [clash, added] = sourceOfKey.emplace(key, file);
            if (!added) {
                throw UsageError("\"" + clash->second + "\" and \"" + file +
                                 "\" would both be uploaded to " + target.bucket + "/" + key +
                                 "; nothing was uploaded");
            }
            std::int64_t size = static_cast<std::int64_t>(fs::file_size(local.file, error));
            if (error) size = 0;
            checkUploadLimits(file, size, client.options.partSize, display);
            jobs.push_back(Job{key, file + " to " + target.bucket + "/" + key, size,
                               [&client, file, key, bucket = target.bucket](
                                   const ProgressCallback& progress, std::stop_token stop) {
                                   client.upload(file, bucket, key, contentTypeFor(file), progress,
                                                 stop);
                               }});
        }
    }
    return runCheckedJobs(jobs, options.jobs, display, failures, client, options.quiet, true);
}

int runGet(const Options& options) {
    if (options.arguments.size() != 2)
        throw UsageError("get needs BUCKET/KEY DEST or BUCKET/PREFIX/ DEST");
    Location source = parseLocation(options.arguments[0]);
    if (source.bucket.empty())
        throw UsageError("No bucket name in \"" + options.arguments[0] + "\"");
    if (options.arguments[1] == "-") return getStandardOutput(options, source);
    fs::path destination = options.arguments[1];
    R2Client client = makeClient(options);
    recordUnfinished(client, options);
    client.verifyCounts = std::make_shared<VerifyCounts>();
    std::stop_token stop = interruptToken();
    ProgressDisplay display("downloaded", options.quiet);
    std::vector<Job> jobs;
    int failures = 0;
    std::error_code error;

    // `modified`: the object's modification time when the listing gave it; otherwise it is
    // asked for once the file is down.
    auto addJob = [&](const std::string& key, std::int64_t size, const DownloadTarget& to,
                      std::optional<Date> modified) {
        jobs.push_back(Job{key, source.bucket + "/" + key + " to " + to.path(), size,
                           [&client, &display, key, to, modified, bucket = source.bucket](
                               const ProgressCallback& progress, std::stop_token stop) {
                               client.download(bucket, key, to, progress, stop);
                               try {
                                   std::optional<Date> time = modified;
                                   if (!time)
                                       time = client.headObject(bucket, key, stop).lastModified;
                                   if (time) setModificationTime(to, *time);
                               } catch (const CancelledError&) {
                                   throw;
                               } catch (...) {
                                   display.note("vandrel-cli: " + to.path() +
                                                ": the object's modification time was not kept: " +
                                                errorText(std::current_exception()));
                               }
                           }});
    };

    if (!source.key.empty() && !source.key.ends_with('/')) {
        // One object: into DEST when it is a folder or ends in "/" (which is created), else
        // to the path DEST.
        std::string name = fs::path(source.key).filename().string();
        DownloadTarget to = DownloadTarget::ofPath(destination.string());
        if (options.arguments[1].ends_with('/') || fs::is_directory(destination, error)) {
            if (!localPathFor(destination, name)) {
                throw UsageError("\"" + source.key + "\" has no file name to save it under; " +
                                 "name the file: get " + options.arguments[0] + " DEST/NAME");
            }
            to = DownloadTarget{destination.string(), name};
        }
        addJob(source.key, 0, to, std::nullopt);
        return runCheckedJobs(jobs, 1, display, 0, client, options.quiet, false);
    }

    // Everything below the prefix, keeping its structure below DEST.
    std::optional<std::string> token;
    do {
        R2ListPage page =
            client.listObjects(source.bucket, source.key, std::nullopt, token, 1000, stop);
        for (const R2Object& object : page.objects) {
            if (object.key.ends_with('/')) {
                // An empty one marks a folder. One holding data has no file name to take.
                if (object.size == 0) continue;
                display.note("vandrel-cli: skipped \"" + object.key +
                             "\": its name ends in \"/\" " + "like a folder's, but it holds " +
                             formatByteCount(object.size));
                ++failures;
                continue;
            }
            std::string relative = object.key.substr(source.key.size());
            if (!localPathFor(destination, relative)) {
                display.note("vandrel-cli: skipped \"" + object.key +
                             "\": its name would place the file outside " + destination.string());
                ++failures;
                continue;
            }
            addJob(object.key, object.size, DownloadTarget{destination.string(), relative},
                   object.lastModified);
        }
        token = page.nextContinuationToken;
    } while (token);
    if (jobs.empty() && failures == 0) {
        display.note("vandrel-cli: nothing below " + source.bucket + "/" + source.key);
        return 1;
    }
    return runCheckedJobs(jobs, options.jobs, display, failures, client, options.quiet, false);
}

}  // namespace vandrel::cli
