/*
 * Keeps a list of unfinished uploads and downloads in a text file so they can be resumed or
 * cleaned up later. The file is a header line followed by one tab-separated record per line.
 * serialise and parse convert between that text and UnfinishedList, dropping any record that does
 * not parse. Every change goes through change(): it locks a sibling ".lock" file, reads the list,
 * edits it, writes a temporary copy and renames it over the file. Readers calling load() without
 * the lock therefore see either the old list or the new one.
 */
#include "kestovar/unfinished_transfers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace kestovar {

namespace {

constexpr std::string_view kHeader = "vandrel-unfinished-transfers 1";

// Reports errno as it stands when called, with the action and the path in the message.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " \"" + path + "\"");
}

// Fields are separated by tabs and records by newlines; both, and '%', are escaped.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '\t':
                out += "%09";
                break;
            case '\n':
                out += "%0A";
                break;
            case '\r':
                out += "%0D";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // A '%' needs two characters after it; from_chars then reads them as hex in either case
        // and must consume both.
        if (i + 2 >= text.size()) return std::nullopt;
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    // The whole field must be a decimal integer; an empty field or trailing text gives nothing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Always returns at least one part: "" gives [""], and "a\t\tb" gives "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string rangesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    std::string out;
    for (const auto& [offset, length] : ranges) {
        if (!out.empty()) out += ',';
        // Each range is written as offset+length, so (0,100) and (200,50) give "0+100,200+50".
        out += std::to_string(offset) + '+' + std::to_string(length);
    }
    return out;
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> parseRanges(
    std::string_view text) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (text.empty()) return ranges;
    for (std::string_view item : split(text, ',')) {
        const auto plus = item.find('+');
        if (plus == std::string_view::npos) return std::nullopt;
        auto offset = number(item.substr(0, plus));
        auto length = number(item.substr(plus + 1));
        // Offsets may be zero, but lengths must be positive.
        if (!offset || !length || *offset < 0 || *length <= 0) return std::nullopt;
        ranges.emplace_back(*offset, *length);
    }
    return ranges;
}

std::string serialise(const UnfinishedList& list) {
    std::string out(kHeader);
    out += '\n';
    // Upload records have 11 fields and download records 10, the exact counts the parsers demand.
    for (const UnfinishedUpload& u : list.uploads) {
        out += "upload\t" + std::to_string(u.started) + '\t' + escape(u.account) + '\t' +
               escape(u.bucket) + '\t' + escape(u.key) + '\t' + escape(u.file) + '\t' +
               std::to_string(u.fileSize) + '\t' + std::to_string(u.fileModified) + '\t' +
               std::to_string(u.partSize) + '\t' + escape(u.uploadID) + '\t' +
               (u.contentType ? "=" + escape(*u.contentType) : std::string()) + '\n';
    }
    for (const UnfinishedDownload& d : list.downloads) {
        out += "download\t" + std::to_string(d.started) + '\t' + escape(d.account) + '\t' +
               escape(d.bucket) + '\t' + escape(d.key) + '\t' + escape(d.destination) + '\t' +
               escape(d.temporary) + '\t' + escape(d.etag) + '\t' + std::to_string(d.total) + '\t' +
               rangesText(d.done) + '\n';
    }
    return out;
}

std::optional<UnfinishedUpload> parseUpload(const std::vector<std::string_view>& f) {
    if (f.size() != 11) return std::nullopt;
    UnfinishedUpload u;
    auto started = number(f[1]);
    auto account = unescape(f[2]), bucket = unescape(f[3]), key = unescape(f[4]),
         file = unescape(f[5]), uploadID = unescape(f[9]);
    auto size = number(f[6]), modified = number(f[7]), partSize = number(f[8]);
    if (!started || !account || !bucket || !key || !file || !uploadID || !size || !modified ||
        !partSize || uploadID->empty() || *partSize <= 0) {
        return std::nullopt;
    }
    if (!f[10].empty()) {
        if (f[10].front() != '=') return std::nullopt;
        u.contentType = unescape(f[10].substr(1));
        if (!u.contentType) return std::nullopt;
    }
    u.started = *started;
    u.account = std::move(*account);
    u.bucket = std::move(*bucket);
    u.key = std::move(*key);
    u.file = std::move(*file);
    u.fileSize = *size;
    u.fileModified = *modified;
    u.partSize = *partSize;
    u.uploadID = std::move(*uploadID);
    return u;
}

std::optional<UnfinishedDownload> parseDownload(const std::vector<std::string_view>& f) {
    if (f.size() != 10) return std::nullopt;
    UnfinishedDownload d;
    auto started = number(f[1]);
    auto account = unescape(f[2]), bucket = unescape(f[3]), key = unescape(f[4]),
         destination = unescape(f[5]), temporary = unescape(f[6]), etag = unescape(f[7]);
    auto total = number(f[8]);
    auto done = parseRanges(f[9]);
    if (!started || !account || !bucket || !key || !destination || !temporary || !etag || !total ||
        !done || temporary->empty()) {
        return std::nullopt;
    }
    d.started = *started;
    d.account = std::move(*account);
    d.bucket = std::move(*bucket);
    d.key = std::move(*key);
    d.destination = std::move(*destination);
    d.temporary = std::move(*temporary);
    d.etag = std::move(*etag);
    d.total = *total;
    d.done = std::move(*done);
    return d;
}

UnfinishedList parse(std::string_view text) {
    UnfinishedList list;
    std::vector<std::string_view> lines = split(text, '\n');
    // Any other first line, including the empty text of a missing file, gives an empty list; the
    // next change then writes that empty list over the file.
    if (lines.empty() || lines.front() != kHeader) return list;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = split(lines[i], '\t');
        // split never returns an empty vector, so fields[0] always exists; the empty last line
        // after the final newline is skipped, as are records of unknown kinds.
        if (fields[0] == "upload") {
            if (auto upload = parseUpload(fields)) list.uploads.push_back(std::move(*upload));
        } else if (fields[0] == "download") {
            if (auto download = parseDownload(fields)) {
                list.downloads.push_back(std::move(*download));
            }
        }
    }
    return list;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string rather than an error.
    text << in.rdbuf();
    return text.str();
}

// Holds an exclusive advisory lock on a file beside the list for as long as it lives.
class ListLock {
public:
    explicit ListLock(const std::string& path) {
        const std::string lockPath = path + ".lock";
        // The lock file is created with mode 0600 when absent and is never removed; only callers
        // that take the same flock are kept out.
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) fail("Could not open", lockPath);
        // Blocks until no other process holds the lock; a signal that interrupts the wait just
        // leads to a retry.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fail("Could not lock", lockPath);
            }
        }
    }
    ~ListLock() { ::close(fd_); }  // closing releases the lock
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    int fd_ = -1;
};

void writeAtomically(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces XXXXXX with a unique name beside the target, so the rename below stays
    // within one directory.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) fail("Could not write", temporary);
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes, or any error other than EINTR, ends the loop as a failure; a partial
        // write continues from where it stopped.
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // fsync puts the contents on disk before the rename makes them visible under the list's name.
    ok = ok && ::fsync(fd) == 0;
    // Saved before close, which may change errno, so a write or fsync failure reports its own
    // error.
    const int savedErrno = errno;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // When writing succeeded, the failure came from rename and is reported with its errno; the
        // temporary is removed in either case.
        const int error = ok ? errno : savedErrno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("Could not write", path);
    }
}

}  // namespace

std::int64_t UnfinishedDownload::bytesDone() const {
    std::int64_t sum = 0;
    // Bytes in overlapping ranges are counted twice; addDone keeps the ranges it adds merged, so
    // that does not happen for them.
    for (const auto& range : done)
        sum += range.second;
    return sum;
}

UnfinishedTransfers::UnfinishedTransfers(std::string path) : path_(std::move(path)) {}

std::string UnfinishedTransfers::defaultPath() {
    std::string base;
    // XDG_CONFIG_HOME is used only when it is an absolute path; without HOME, the path falls back
    // to .config relative to the working directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = ".config";
    }
    return base + "/Vandrel/unfinished-transfers";
}

UnfinishedList UnfinishedTransfers::load() const {
    // A reader needs no lock: the file is only ever replaced whole.
    return parse(readFile(path_));
}

template <typename Change>
void UnfinishedTransfers::change(Change&& change) {
    std::error_code ignored;
    // Errors here are ignored; if the directory is still missing, opening the lock file throws
    // instead.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    // The lock is taken before the read, so two changers in any processes cannot both read the old
    // list and lose one of the edits.
    ListLock lock(path_);
    UnfinishedList list = parse(readFile(path_));
    change(list);
    writeAtomically(path_, serialise(list));
}

void UnfinishedTransfers::put(const UnfinishedUpload& upload) {
    change([&](UnfinishedList& list) {
        // Replaces any record with the same uploadID; the new record goes to the end.
        std::erase_if(list.uploads, [&](const auto& u) { return u.uploadID == upload.uploadID; });
        list.uploads.push_back(upload);
    });
}

void UnfinishedTransfers::removeUpload(const std::string& uploadID) {
    change([&](UnfinishedList& list) {
        std::erase_if(list.uploads, [&](const auto& u) { return u.uploadID == uploadID; });
    });
}

void UnfinishedTransfers::put(const UnfinishedDownload& download) {
    change([&](UnfinishedList& list) {
        // Downloads are identified by their temporary file path.
        std::erase_if(list.downloads,
                      [&](const auto& d) { return d.temporary == download.temporary; });
        list.downloads.push_back(download);
    });
}

void UnfinishedTransfers::removeDownload(const std::string& temporary) {
    change([&](UnfinishedList& list) {
        std::erase_if(list.downloads, [&](const auto& d) { return d.temporary == temporary; });
    });
}

void UnfinishedTransfers::addDone(const std::string& temporary, std::int64_t offset,
                                  std::int64_t length) {
    // When no download has this temporary path, the list is written back unchanged.
    change([&](UnfinishedList& list) {
        for (UnfinishedDownload& d : list.downloads) {
            if (d.temporary != temporary) continue;
            // Ranges that touch or overlap become one, so that the record of a download of
            // thousands of ranges, which mostly end in order, stays a few runs long.
            d.done.emplace_back(offset, length);
            // Worked example: done (0,100),(200,50) plus (100,100) sorts to
            // (0,100),(100,100),(200,50). Since 100 <= 0+100, the first run grows to length 200.
            // Then 200 <= 0+200, so it grows to max(200, 250) = 250, leaving the single run
            // (0,250).
            std::sort(d.done.begin(), d.done.end());
            std::vector<std::pair<std::int64_t, std::int64_t>> runs;
            for (const auto& [from, size] : d.done) {
                if (!runs.empty() && from <= runs.back().first + runs.back().second) {
                    // The max keeps a run that already covers the new range from shrinking.
                    runs.back().second =
                        std::max(runs.back().second, from + size - runs.back().first);
                } else {
                    runs.emplace_back(from, size);
                }
            }
            d.done = std::move(runs);
        }
    });
}

std::optional<UnfinishedUpload> UnfinishedTransfers::findUpload(
    const std::string& account, const std::string& bucket, const std::string& key,
    const std::string& file, std::int64_t fileSize, std::int64_t fileModified) const {
    // fileSize and fileModified must match too, so an upload is not resumed from a file that has
    // changed since; the first match wins.
    for (UnfinishedUpload& u : load().uploads) {
        if (u.account == account && u.bucket == bucket && u.key == key && u.file == file &&
            u.fileSize == fileSize && u.fileModified == fileModified) {
            return std::move(u);
        }
    }
    return std::nullopt;
}

std::optional<UnfinishedDownload> UnfinishedTransfers::findDownload(
    const std::string& account, const std::string& bucket, const std::string& key,
    const std::string& destination) const {
    for (UnfinishedDownload& d : load().downloads) {
        if (d.account == account && d.bucket == bucket && d.key == key &&
            d.destination == destination) {
            return std::move(d);
        }
    }
    return std::nullopt;
}

// Runs under the list lock, so a record taken here cannot also be taken by another caller; records
// started at or after before stay in the list.
UnfinishedList UnfinishedTransfers::takeStarted(std::int64_t before) {
    UnfinishedList taken;
    change([&](UnfinishedList& list) {
        for (auto it = list.uploads.begin(); it != list.uploads.end();) {
            if (it->started < before) {
                taken.uploads.push_back(std::move(*it));
                it = list.uploads.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = list.downloads.begin(); it != list.downloads.end();) {
            if (it->started < before) {
                taken.downloads.push_back(std::move(*it));
                it = list.downloads.erase(it);
            } else {
                ++it;
            }
        }
    });
    return taken;
}

}  // namespace kestovar
