#include "kestovar/r2_search.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace kestovar {

namespace {

// Attempts of one page before its range is given up.
constexpr int kAttempts = 3;

std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// Keys listed after `after` up to and including `upTo` (to the end when absent), below
// `prefix` when set (the search's prefix otherwise).
struct KeyRange {
    std::optional<std::string> after;
    std::optional<std::string> upTo;
    std::optional<std::string> prefix;
};

class Search {
public:
    Search(const R2Client& client, const std::string& bucket, const std::string& prefix,
           const NameMatcher& matcher, const SearchHandlers& handlers, std::stop_token stop,
           SearchOptions options)
        : client_(client),
          bucket_(bucket),
          prefix_(prefix),
          matcher_(matcher),
          handlers_(handlers),
          stop_(std::move(stop)),
          options_(options) {
        options_.concurrency = std::max(1, options_.concurrency);
    }

    SearchSummary run() {
        R2ListPage level = client_.listObjects(bucket_, prefix_, std::string("/"), std::nullopt,
                                               options_.maxKeys, stop_);
        // The greatest name of the level listing: direct children up to it are looked at here.
        std::string last;
        if (!level.objects.empty()) last = level.objects.back().key;
        if (!level.folders.empty()) last = std::max(last, level.folders.back());
        seenDirectUpTo_ = last;

        std::vector<SearchMatch> matches;
        std::string previous;
        for (const R2Object& object : level.objects)
            look(object, previous, matches);
        deliver(matches, static_cast<std::int64_t>(level.objects.size()));

        const std::size_t folders = level.folders.size();
        if (!level.nextContinuationToken &&
            folders <= static_cast<std::size_t>(options_.concurrency) * 8) {
            // Few folders (at most eight rounds of listings) and the whole level seen: every key
            // left lies in one of them, so each is listed under its own prefix. A server that
            // walks the whole prefix of a listing for every page then walks one folder, not its
            // neighbours too; a folder too large for one page is still cut as it is listed.
            for (const std::string& folder : level.folders)
                queue_.push_back({std::nullopt, std::nullopt, folder});
            return runWorkers();
        }

        // Ranges at folders, so many that idle workers rarely have to cut them.
        std::vector<std::string> bounds;
        const std::size_t groups =
            std::min(folders, static_cast<std::size_t>(options_.concurrency) * 4);
        for (std::size_t i = 0; i < groups; ++i) {
            const std::string& folder = level.folders[i * folders / groups];
            bounds.push_back(folder.substr(0, folder.size() - 1));
        }
        if (level.nextContinuationToken) {
            // The level goes on past its first page: guess where its keys lie.
            std::vector<std::string> sample;
            for (const R2Object& object : level.objects)
                sample.push_back(object.key);
            sample.insert(sample.end(), level.folders.begin(), level.folders.end());
            std::sort(sample.begin(), sample.end());
            bounds.push_back(last);
            for (std::string& bound :
                 splitKeyRange(last, std::nullopt, sample, options_.concurrency - 1))
                bounds.push_back(std::move(bound));
        }
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            std::optional<std::string> upTo;
            if (i + 1 < bounds.size()) upTo = bounds[i + 1];
            queue_.push_back({bounds[i], upTo, std::nullopt});
        }
        return runWorkers();
    }

private:
    SearchSummary runWorkers() {
        if (!queue_.empty()) {
            std::vector<std::jthread> workers;
            for (int i = 0; i < options_.concurrency; ++i)
                workers.emplace_back([this] { work(); });
        }
        if (stop_.stop_requested()) throw CancelledError();
        return {progress_, failures_};
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, stop_, [this] { return !queue_.empty() || busy_ == 0; });
            if (stop_.stop_requested() || queue_.empty()) break;
            KeyRange range = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            list(std::move(range));
            lock.lock();
            --busy_;
            wake_.notify_all();
        }
        wake_.notify_all();
    }

    // Lists one range to its end, handing off parts of it whenever workers are idle.
    void list(KeyRange range) {
        // Every key between two bounds starts with what the bounds share: asking for that
        // prefix spares a server that walks the whole prefix for every page. Fixed for the
        // whole listing (a continuation token holds for one query), while cuts only narrow it.
        std::string prefix = range.prefix.value_or(prefix_);
        if (range.after && range.upTo) {
            std::size_t shared = commonPrefixLength(*range.after, *range.upTo);
            if (shared > prefix.size()) prefix = range.after->substr(0, shared);
        }
        std::optional<std::string> token;
        std::string position = range.after.value_or("");
        for (;;) {
            R2ListPage page;
            try {
                page = fetch(prefix, token, range.after);
            } catch (const CancelledError&) {
                return;
            } catch (...) {
                if (stop_.stop_requested()) return;
                fail({position, range.upTo, std::current_exception(), range.prefix});
                return;
            }
            std::vector<SearchMatch> matches;
            std::string previous;
            std::int64_t seen = 0;
            bool ended = !page.nextContinuationToken;
            std::vector<std::string> sample;
            for (const R2Object& object : page.objects) {
                if (range.upTo && object.key > *range.upTo) {
                    ended = true;
                    break;
                }
                position = object.key;
                sample.push_back(object.key);
                if (isDirect(object.key) && object.key <= seenDirectUpTo_) continue;
                ++seen;
                look(object, previous, matches);
            }
            deliver(matches, seen);
            if (ended || stop_.stop_requested()) return;
            token = std::move(page.nextContinuationToken);
            cut(range, position, sample);
        }
    }

    // One page, tried up to three times while the service or the network fails.
    R2ListPage fetch(const std::string& prefix, const std::optional<std::string>& token,
                     const std::optional<std::string>& after) {
        for (int attempt = 1;; ++attempt) {
            try {
                return client_.listObjects(bucket_, prefix, std::nullopt, token,
                                           token ? std::nullopt : after, options_.maxKeys, stop_);
            } catch (const R2Error& e) {
                if (attempt >= kAttempts || (e.status() != 0 && e.status() < 500)) throw;
            } catch (const TransportError& e) {
                if (attempt >= kAttempts || e.isCancellation()) throw;
            }
            std::mutex pause;
            std::unique_lock lock(pause);
            std::condition_variable_any().wait_for(
                lock, stop_, std::chrono::milliseconds(100 * attempt), [] { return false; });
            if (stop_.stop_requested()) throw CancelledError();
        }
    }

    // Queues pieces of what is left of `range` (after `position`) while few are waiting.
    void cut(KeyRange& range, const std::string& position, const std::vector<std::string>& sample) {
        // Enough pieces that a worker finishing one finds the next waiting.
        int spare;
        {
            std::lock_guard lock(mutex_);
            spare = 2 * options_.concurrency - busy_ - static_cast<int>(queue_.size());
        }
        if (spare <= 0 || sample.empty()) return;
        std::vector<std::string> bounds =
            splitKeyRange(position, range.upTo, sample, std::min(spare, options_.concurrency));
        if (bounds.empty()) return;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            std::optional<std::string> upTo = range.upTo;
            if (i + 1 < bounds.size()) upTo = bounds[i + 1];
            queue_.push_back({bounds[i], upTo, range.prefix});
        }
        range.upTo = bounds.front();
        wake_.notify_all();
    }

    bool isDirect(const std::string& key) const {
        return key.find('/', prefix_.size()) == std::string::npos;
    }

    // Matches `object` and the folders on its path that `previous` (the key looked at before
    // it, in the same run of keys) did not already have.
    void look(const R2Object& object, std::string& previous, std::vector<SearchMatch>& matches) {
        const std::string& key = object.key;
        const std::size_t shared = commonPrefixLength(previous, key);
        std::size_t start = key.rfind('/', prefix_.empty() ? 0 : prefix_.size() - 1);
        start = start == std::string::npos ? 0 : start + 1;
        for (std::size_t slash = key.find('/', prefix_.size()); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            if (slash + 1 > shared &&
                matcher_.matches(std::string_view(key).substr(start, slash - start)))
                folderFound(key.substr(0, slash + 1), matches);
            start = slash + 1;
        }
        if (!key.ends_with('/') && key.size() > prefix_.size() &&
            matcher_.matches(std::string_view(key).substr(start)))
            matches.push_back({object});
        previous = key;
    }

    void folderFound(std::string folder, std::vector<SearchMatch>& matches) {
        std::lock_guard lock(handlerMutex_);
        if (!foldersFound_.insert(folder).second) return;
        R2Object object;
        object.key = std::move(folder);
        matches.push_back({std::move(object)});
    }

    void deliver(std::vector<SearchMatch>& matches, std::int64_t seen) {
        std::lock_guard lock(handlerMutex_);
        progress_.keysSeen += seen;
        progress_.found += static_cast<std::int64_t>(matches.size());
        if (handlers_.onMatches && !stop_.stop_requested()) handlers_.onMatches(matches, progress_);
    }

    void fail(const SearchFailure& failure) {
        std::lock_guard lock(handlerMutex_);
        ++failures_;
        if (handlers_.onFailure) handlers_.onFailure(failure);
    }

    const R2Client& client_;
    const std::string& bucket_;
    const std::string& prefix_;
    const NameMatcher& matcher_;
    const SearchHandlers& handlers_;
    std::stop_token stop_;
    SearchOptions options_;
    std::string seenDirectUpTo_;

    std::mutex mutex_;  // guards queue_ and busy_
    std::condition_variable_any wake_;
    std::deque<KeyRange> queue_;
    int busy_ = 0;

    std::recursive_mutex handlerMutex_;  // guards what follows; the handlers run under it
    std::set<std::string> foldersFound_;
    SearchProgress progress_;
    int failures_ = 0;
};

// Keys seen as numbers in base |alphabet|, after a common lead: a crude model of where the
// keys of a range lie, good enough to cut it into pieces of similar size.
class KeySpace {
public:
    KeySpace(std::string lead, const std::vector<std::string>& keys) : lead_(std::move(lead)) {
        std::size_t longest = 0;
        bool used[128] = {};
        for (const std::string& key : keys) {
            if (!key.starts_with(lead_)) continue;
            longest = std::max(longest, key.size() - lead_.size());
            for (std::size_t i = lead_.size(); i < key.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(key[i]);
                if (c < 128) used[c] = true;
            }
        }
        for (int c = 1; c < 128; ++c) {
            if (used[c]) alphabet_.push_back(static_cast<char>(c));
        }
        if (alphabet_.size() < 2) return;
        // Digits beyond what a double resolves carry nothing.
        const double perDigit = std::log2(static_cast<double>(alphabet_.size()));
        digits_ = std::min(longest + 1, static_cast<std::size_t>(48 / perDigit));
    }

    bool usable() const { return digits_ > 0; }

    double value(const std::string& key) const {
        double v = 0, scale = 1;
        const double base = static_cast<double>(alphabet_.size());
        for (std::size_t i = 0; i < digits_ && lead_.size() + i < key.size(); ++i) {
            scale /= base;
            v += rank(static_cast<unsigned char>(key[lead_.size() + i])) * scale;
        }
        return v;
    }

    std::string key(double v) const {
        std::string out = lead_;
        const double base = static_cast<double>(alphabet_.size());
        for (std::size_t i = 0; i < digits_; ++i) {
            v *= base;
            double digit = std::clamp(std::floor(v), 0.0, base - 1);
            v -= digit;
            out.push_back(alphabet_[static_cast<std::size_t>(digit)]);
        }
        return out;
    }

private:
    double rank(unsigned char c) const {
        auto at = std::lower_bound(
            alphabet_.begin(), alphabet_.end(), static_cast<char>(c), [](char a, char b) {
                return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
            });
        if (c >= 128) return static_cast<double>(alphabet_.size()) - 0.5;
        double index = static_cast<double>(at - alphabet_.begin());
        return at != alphabet_.end() && *at == static_cast<char>(c) ? index : index - 0.5;
    }

    std::string lead_;
    std::string alphabet_;
    std::size_t digits_ = 0;
};

// `text` cut back so that it does not end inside a UTF-8 sequence.
std::string wholeCharacters(std::string text) {
    std::size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xc0) == 0x80)
        --end;
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xc0)
        --end;
    else
        end = text.size();
    text.resize(end);
    return text;
}

}  // namespace

std::vector<std::string> splitKeyRange(const std::string& from,
                                       const std::optional<std::string>& to,
                                       const std::vector<std::string>& sample, int count) {
    if (count <= 0 || sample.empty()) return {};
    std::string lead;
    if (to) {
        lead = from.substr(0, commonPrefixLength(from, *to));
    } else {
        // The deepest folder that holds both the sample and `from`.
        lead = from.substr(0, commonPrefixLength(sample.front(), from));
        std::size_t slash = lead.rfind('/');
        lead.resize(slash == std::string::npos ? 0 : slash + 1);
    }
    lead = wholeCharacters(std::move(lead));
    std::vector<std::string> keys = sample;
    keys.push_back(from);
    if (to) keys.push_back(*to);
    KeySpace space(lead, keys);
    if (!space.usable()) return {};

    const double start = space.value(from);
    std::vector<double> points;
    if (to) {
        const double end = space.value(*to);
        for (int i = 1; i <= count; ++i)
            points.push_back(start + (end - start) * i / (count + 1));
    } else {
        // How far on the keys go is unknown: reach out in steps that double, starting from the
        // stretch the sample covers.
        double span = space.value(sample.back()) - space.value(sample.front());
        if (span <= 0) span = 1e-12;
        for (int i = 1; i <= count && start + span * (1 << std::min(i, 30)) < 1; ++i)
            points.push_back(start + span * (1 << std::min(i, 30)));
    }
    std::vector<std::string> bounds;
    for (double point : points) {
        std::string bound = space.key(point);
        if (bound <= from || (to && bound >= *to)) continue;
        if (!bounds.empty() && bound <= bounds.back()) continue;
        bounds.push_back(std::move(bound));
    }
    return bounds;
}

SearchSummary searchObjects(const R2Client& client, const std::string& bucket,
                            const std::string& prefix, const NameMatcher& matcher,
                            const SearchHandlers& handlers, std::stop_token stop,
                            SearchOptions options) {
    return Search(client, bucket, prefix, matcher, handlers, std::move(stop), options).run();
}

}  // namespace kestovar
