#include "transfers/transfer_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "kestovar/natural_order.hpp"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it does not
// start with one.
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

bool isHidden(const std::string& name) {
    return name.starts_with(".");
}

// Relative paths compared a component at a time, each in the order file browsers use:
// "a/z.txt" before "a.txt" (the folder "a" before the file "a.txt"), "2.txt" before "10.txt".
bool componentsLess(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t aEnd = std::min(a.find('/'), a.size());
        const std::size_t bEnd = std::min(b.find('/'), b.size());
        const int order = kestovar::naturalCompare(a.substr(0, aEnd), b.substr(0, bEnd));
        if (order != 0) return order < 0;
        // Equal under the natural order ("a" and "A"): the bytes decide, for a stable answer.
        if (a.substr(0, aEnd) != b.substr(0, bEnd)) return a.substr(0, aEnd) < b.substr(0, bEnd);
        if (aEnd == a.size() || bEnd == b.size()) return aEnd == a.size() && bEnd != b.size();
        a.remove_prefix(aEnd + 1);
        b.remove_prefix(bEnd + 1);
    }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string printableName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = sequenceLength(text);
        if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[0]));
            out += escaped;
            length = 1;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

LocalFiles filesAt(const fs::path& location) {
    LocalFiles found;
    auto refuse = [&](const fs::path& path, const std::string& name) {
        found.skipped.push_back({path, printableName(name), SkippedPath::Reason::invalidName, {}});
    };
    auto unreadable = [&](const fs::path& path, const std::string& name,
                          const std::error_code& error) {
        found.skipped.push_back(
            {path, printableName(name), SkippedPath::Reason::unreadable, error.message()});
    };

    std::error_code error;
    if (!fs::is_directory(location, error)) {
        // Also what cannot be examined: its upload says what is wrong with it.
        const std::string name = location.filename().string();
        if (isValidUtf8(name)) {
            found.files.push_back({location, name});
        } else {
            refuse(location, name);
        }
        return found;
    }
    // The folder's own name leads every relative path: "Photos/", "sub/.." and "." name the
    // folder they resolve to.
    fs::path folder = fs::absolute(location, error).lexically_normal();
    if (error) folder = location.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const std::string folderName = folder.filename().string();
    if (!isValidUtf8(folderName)) {
        refuse(location, folderName);
        return found;
    }

    // Depth first, each folder's entries in the order the file system gives them, as a
    // recursive walk would; an explicit stack so that deep trees do not deepen the call stack.
    struct Level {
        fs::path folder;
        std::string name;  // relative path of the folder itself
        fs::directory_iterator entries;
    };
    std::vector<Level> stack;
    auto enter = [&](const fs::path& path, const std::string& name) {
        std::error_code opened;
        fs::directory_iterator entries(path, opened);
        if (opened) {
            unreadable(path, name, opened);
        } else {
            stack.push_back({path, name, std::move(entries)});
        }
    };
    enter(location, folderName);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.entries == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *level.entries;
        const std::string prefix = level.name.empty() ? std::string() : level.name + "/";
        level.entries.increment(error);
        if (error) {
            // The rest of this folder cannot be listed; what was listed stands.
            unreadable(level.folder, level.name, error);
            level.entries = fs::directory_iterator();
        }
        // `level` may dangle from here on: entering a folder grows the stack.
        const std::string name = entry.path().filename().string();
        if (isHidden(name)) continue;  // not uploaded, and a hidden folder is not entered
        const std::string relative = prefix + name;
        // symlink_status: a link is skipped even when it points at a regular file or folder.
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            unreadable(entry.path(), relative, error);
        } else if (fs::is_directory(status) || fs::is_regular_file(status)) {
            if (!isValidUtf8(name)) {
                refuse(entry.path(), relative);
            } else if (fs::is_directory(status)) {
                enter(entry.path(), relative);
            } else {
                found.files.push_back({entry.path(), relative});
            }
        }
    }
    // The file system lists a folder in no particular order; the files go in name order, as a
    // file browser shows them, each folder's contents in the place of its name.
    std::stable_sort(found.files.begin(), found.files.end(),
                     [](const LocalFile& a, const LocalFile& b) {
                         return componentsLess(a.relativePath, b.relativePath);
                     });
    return found;
}

std::optional<fs::path> localPathFor(const fs::path& folder, const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/') return std::nullopt;
    fs::path result = folder;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = relativePath.find('/', start);
        std::string component = relativePath.substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        result /= component;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return result;
}

std::pair<fs::path, std::string> splitLocalPath(const fs::path& local,
                                                const std::string& relativePath) {
    fs::path folder = local;
    std::string below;
    const auto depth = std::count(relativePath.begin(), relativePath.end(), '/') + 1;
    for (std::ptrdiff_t i = 0; i < depth && folder.has_filename(); ++i) {
        below =
            below.empty() ? folder.filename().string() : folder.filename().string() + "/" + below;
        folder = folder.parent_path();
    }
    return {folder, below};
}

}  // namespace vandrel
