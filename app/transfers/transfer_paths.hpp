// Which local files an upload covers and what they are called, and where a downloaded
// object may land. The desktop app and vandrel-cli both use these rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

struct LocalFile {
    std::filesystem::path file;
    std::string relativePath;  // "/"-separated; the key below the target prefix
};

// A file gives itself, named by its last path component. A folder gives every regular,
// non-hidden file below it (hidden folders are not entered; links and devices skipped),
// named by its path relative to the folder's parent, so the folder's own name leads.
std::vector<LocalFile> filesAt(const std::filesystem::path& location);

// The local path for an object's relative path below `folder`, or nothing when the
// relative path is absolute or has an empty, "." or ".." component (it could otherwise
// write outside the folder).
std::optional<std::filesystem::path> localPathFor(const std::filesystem::path& folder,
                                                  const std::string& relativePath);

}  // namespace vandrel
