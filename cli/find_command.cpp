/*
 * Runs find. It checks BUCKET[/PREFIX] and PATTERN, builds the client and hands searchObjects a
 * case- and accent-insensitive matcher along with two handlers. The match handler prints each
 * batch as it arrives, and the failure handler reports each listing that failed on stderr, so the
 * search itself keeps going. Ctrl-C stops it through interruptToken.
 */
#include "find_command.hpp"

#include <cstdio>

#include "error_text.hpp"
#include "kestovar/r2_search.hpp"

namespace vandrel::cli {

using namespace kestovar;

int runFind(const Options& options) {
    // Exactly two arguments; a PATTERN with spaces must be quoted.
    if (options.arguments.size() != 2) throw UsageError("find takes BUCKET[/PREFIX] and PATTERN");
    Location location = parseLocation(options.arguments[0]);
    if (location.bucket.empty())
        throw UsageError("No bucket name in \"" + options.arguments[0] + "\"");
    const std::string& pattern = options.arguments[1];
    // An empty pattern is refused before any connection is made.
    if (pattern.empty()) throw UsageError("The PATTERN is empty");
    R2Client client = makeClient(options);

    SearchHandlers handlers;
    handlers.onMatches = [&](std::vector<SearchMatch>& matches, const SearchProgress&) {
        for (const SearchMatch& match : matches) {
            if (!options.longListing) {
                std::printf("%s\n", match.object.key.c_str());
            } else if (match.isFolder()) {
                // Nineteen blanks stand in for the date, and "DIR" sits in the size column, so
                // folder lines align with object lines.
                std::printf("%19s %14s  %s\n", "", "DIR", match.object.key.c_str());
            } else {
                std::printf("%s %14lld  %s\n",
                            formatDate(match.object.lastModified, options.utc).c_str(),
                            static_cast<long long>(match.object.size), match.object.key.c_str());
            }
        }
        // Flushing after each batch shows matches as they are found, even when stdout is a pipe.
        if (!matches.empty()) std::fflush(stdout);
    };
    handlers.onFailure = [](const SearchFailure& failure) {
        // A failure in folder "a/" after "x" up to "y" reads: in "a/" after "x" up to "y".
        std::string where = failure.folder ? "in \"" + *failure.folder + "\" " : "";
        where += failure.after.empty() ? "from the start" : "after \"" + failure.after + "\"";
        if (failure.upTo) where += " up to \"" + *failure.upTo + "\"";
        std::fprintf(stderr, "vandrel-cli: could not list the keys %s: %s\n", where.c_str(),
                     errorText(failure.error).c_str());
    };
    SearchOptions search;
    // Without --concurrency, SearchOptions keeps its own default.
    if (options.concurrencyGiven) search.concurrency = options.concurrency;
    SearchSummary summary = searchObjects(client, location.bucket, location.key,
                                          NameMatcher(pattern), handlers, interruptToken(), search);
    // Exit code 0 needs at least one match and no failed listing; anything else gives 1.
    return summary.progress.found > 0 && summary.failures == 0 ? 0 : 1;
}

}  // namespace vandrel::cli
