// Finding objects and folders by name anywhere below a prefix. A first listing with the
// delimiter finds the folders of the level; the key space below is then cut into ranges at
// those folders (and, in a folder too large for one page, at boundaries guessed from the keys
// of its first page) which a pool of workers lists at once without the delimiter, each range
// cut again whenever a worker falls idle. Matches reach the caller page by page as they arrive;
// memory grows with the matches, not with the keys looked at.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kestovar/models.hpp"
#include "kestovar/name_match.hpp"
#include "kestovar/r2_client.hpp"

namespace kestovar {

// One object or folder whose name matched. A folder's key ends in "/"; it has no size and
// no date.
struct SearchMatch {
    R2Object object;

    bool isFolder() const { return object.key.ends_with('/'); }
};

// Keys looked at and matches found so far, over the whole search.
struct SearchProgress {
    std::int64_t keysSeen = 0;
    std::int64_t found = 0;
};

// The keys after `after` up to and including `upTo` (to the end when absent) that could not
// be listed; when `folder` is set, only those below that folder.
struct SearchFailure {
    std::string after;
    std::optional<std::string> upTo;
    std::exception_ptr error;
    std::optional<std::string> folder;
};

struct SearchHandlers {
    // The matches of one page (possibly none) and the totals after it.
    std::function<void(std::vector<SearchMatch>& matches, const SearchProgress& progress)>
        onMatches;
    // A range of keys that stayed unlisted after three attempts; the search goes on.
    std::function<void(const SearchFailure& failure)> onFailure;
};

struct SearchOptions {
    int concurrency = 8;  // listings in flight
    int maxKeys = 1000;   // keys per page
};

struct SearchSummary {
    SearchProgress progress;
    int failures = 0;  // ranges reported through onFailure
};

// Searches every key below `prefix` for names `matcher` accepts (an object's name is its last
// segment; a folder is found by its own name, once). The handlers are called one at a time,
// from the calling thread and the workers. Throws like listObjects when the first listing
// fails, and CancelledError once `stop` is requested (every listing ends within moments).
SearchSummary searchObjects(const R2Client& client, const std::string& bucket,
                            const std::string& prefix, const NameMatcher& matcher,
                            const SearchHandlers& handlers, std::stop_token stop = {},
                            SearchOptions options = {});

// Up to `count` keys, in order, strictly between `from` and `to` (beyond `from` when `to` is
// absent), spread where the `sample` of listed keys (sorted) suggests the keys in between lie.
// Used to cut a range of a listing into pieces; only their order matters for correctness.
std::vector<std::string> splitKeyRange(const std::string& from,
                                       const std::optional<std::string>& to,
                                       const std::vector<std::string>& sample, int count);

}  // namespace kestovar
