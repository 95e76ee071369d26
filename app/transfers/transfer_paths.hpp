// Which local files an upload covers and what they are called, and where a downloaded
// object may land. The desktop app and vandrel-cli both use these rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

struct LocalFile {
    std::filesystem::path file;
    std::string relativePath;  // "/"-separated, valid UTF-8; the key below the target prefix
};

// Something an upload covers but cannot take: a folder (or entry) that could not be read, or
// a file or folder whose name is not valid UTF-8 and so cannot be part of an object key.
struct SkippedPath {
    enum class Reason { unreadable, invalidName };

    std::filesystem::path path;
    // Named like LocalFile::relativePath, with bytes that are not UTF-8 written as "\xFF".
    std::string name;
    Reason reason;
    std::string error;  // the system's description of why it could not be read; unreadable only
};

struct LocalFiles {
    std::vector<LocalFile> files;
    std::vector<SkippedPath> skipped;
};

// A file gives itself, named by its last path component. A folder gives every regular,
// non-hidden file below it (hidden folders are not entered; links and devices skipped),
// named by its path relative to the folder's parent, so the folder's own name leads.
// What cannot be read is skipped and the walk carries on; a name that is not valid UTF-8
// is refused (a folder with such a name is not entered). Both land in `skipped`, in the
// order the walk meets them. The files come in name order (natural order, a folder's files in
// the place of its name). Never throws for what it finds on disk.
LocalFiles filesAt(const std::filesystem::path& location);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool isValidUtf8(std::string_view text);
// `text` with every byte that is not part of well-formed UTF-8 written as "\xHH".
std::string printableName(std::string_view text);

// The local path for an object's relative path below `folder`, or nothing when the
// relative path is absolute or has an empty, "." or ".." component (it could otherwise
// write outside the folder).
std::optional<std::filesystem::path> localPathFor(const std::filesystem::path& folder,
                                                  const std::string& relativePath);

// A path localPathFor gave, split again into the folder and the relative path below it (in
// the path's own encoding): as many trailing components as `relativePath` has go below.
std::pair<std::filesystem::path, std::string> splitLocalPath(const std::filesystem::path& local,
                                                             const std::string& relativePath);

}  // namespace vandrel
