#include "transfer_commands.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "error_text.hpp"
#include "progress_display.hpp"
#include "shared/content_type.hpp"
#include "transfers/transfer_paths.hpp"

namespace vandrel::cli {

using namespace kestovar;
namespace fs = std::filesystem;

namespace {

struct Job {
    std::string name;  // shown on the progress line
    std::int64_t size = 0;
    std::function<void(const ProgressCallback&, std::stop_token)> run;
};

// Runs the jobs `parallel` at a time; returns the exit code.
int runJobs(std::vector<Job>& jobs, int parallel, ProgressDisplay& display, int failures) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{failures};
    std::stop_token stop = interruptToken();
    auto worker = [&] {
        for (std::size_t i = next++; i < jobs.size() && !stop.stop_requested(); i = next++) {
            Job& job = jobs[i];
            int line = display.begin(job.name, job.size);
            try {
                job.run([&](std::int64_t done,
                            std::int64_t total) { display.update(line, done, total); },
                        stop);
                display.end(line, ProgressDisplay::Outcome::done);
            } catch (const CancelledError&) {
                display.end(line, ProgressDisplay::Outcome::cancelled);
            } catch (...) {
                display.end(line, ProgressDisplay::Outcome::failed,
                            errorText(std::current_exception()));
                ++failed;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < std::max(parallel, 1); ++i)
            workers.emplace_back(worker);
    }
    if (interrupted()) return 130;
    return failed > 0 ? 1 : 0;
}

}  // namespace

int runPut(const Options& options) {
    if (options.arguments.size() < 2) throw UsageError("put needs PATH... BUCKET[/PREFIX/]");
    Location target = parseLocation(options.arguments.back());
    if (target.bucket.empty())
        throw UsageError("No bucket name in \"" + options.arguments.back() + "\"");
    std::vector<std::string> paths(options.arguments.begin(), options.arguments.end() - 1);
    R2Client client = makeClient(options);

    // One file to a key that does not end in "/" takes that key; otherwise the target is a
    // folder and the files keep their names (a folder's own name leads).
    std::string prefix = target.key;
    std::error_code error;
    bool exactKey = paths.size() == 1 && !prefix.empty() && !prefix.ends_with('/') &&
                    !fs::is_directory(paths[0], error);
    if (!exactKey && !prefix.empty() && !prefix.ends_with('/')) prefix += '/';

    ProgressDisplay display;
    std::vector<Job> jobs;
    int failures = 0;
    for (const std::string& path : paths) {
        if (!fs::exists(path, error)) {
            display.note("vandrel-cli: " + path + ": no such file or folder");
            ++failures;
            continue;
        }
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
            std::int64_t size = static_cast<std::int64_t>(fs::file_size(local.file, error));
            jobs.push_back(Job{key, error ? 0 : size,
                               [&client, file, key, bucket = target.bucket](
                                   const ProgressCallback& progress, std::stop_token stop) {
                                   client.upload(file, bucket, key, contentTypeFor(file), progress,
                                                 stop);
                               }});
        }
    }
    return runJobs(jobs, options.jobs, display, failures);
}

int runGet(const Options& options) {
    if (options.arguments.size() != 2)
        throw UsageError("get needs BUCKET/KEY DEST or BUCKET/PREFIX/ DEST");
    Location source = parseLocation(options.arguments[0]);
    if (source.bucket.empty())
        throw UsageError("No bucket name in \"" + options.arguments[0] + "\"");
    fs::path destination = options.arguments[1];
    R2Client client = makeClient(options);
    std::stop_token stop = interruptToken();
    ProgressDisplay display;
    std::vector<Job> jobs;
    int failures = 0;
    std::error_code error;

    auto addJob = [&](const std::string& key, std::int64_t size, const fs::path& to) {
        jobs.push_back(Job{key, size,
                           [&client, key, to, bucket = source.bucket](
                               const ProgressCallback& progress, std::stop_token stop) {
                               if (!to.parent_path().empty())
                                   fs::create_directories(to.parent_path());
                               client.download(bucket, key, to.string(), progress, stop);
                           }});
    };

    if (!source.key.empty() && !source.key.ends_with('/')) {
        // One object: into DEST when it is a folder, else to the path DEST.
        fs::path to = fs::is_directory(destination, error)
                          ? destination / fs::path(source.key).filename()
                          : destination;
        addJob(source.key, 0, to);
        return runJobs(jobs, 1, display, 0);
    }

    // Everything below the prefix, keeping its structure below DEST.
    std::optional<std::string> token;
    do {
        R2ListPage page =
            client.listObjects(source.bucket, source.key, std::nullopt, token, 1000, stop);
        for (const R2Object& object : page.objects) {
            if (object.key.ends_with('/')) continue;  // folder markers
            std::string relative = object.key.substr(source.key.size());
            std::optional<fs::path> to = localPathFor(destination, relative);
            if (!to) {
                display.note("vandrel-cli: skipped \"" + object.key +
                             "\": its name would place the file outside " + destination.string());
                ++failures;
                continue;
            }
            addJob(object.key, object.size, *to);
        }
        token = page.nextContinuationToken;
    } while (token);
    return runJobs(jobs, options.jobs, display, failures);
}

}  // namespace vandrel::cli
