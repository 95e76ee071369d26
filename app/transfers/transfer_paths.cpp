#include "transfers/transfer_paths.hpp"

#include <sys/stat.h>

namespace vandrel {

namespace fs = std::filesystem;

std::vector<LocalFile> filesAt(const fs::path& location) {
    std::error_code error;
    if (!fs::is_directory(location, error)) {
        return {LocalFile{location, location.filename().string()}};
    }
    fs::path folder = fs::absolute(location).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();  // "Photos/" names Photos too
    const std::string base = folder.parent_path().string();
    std::vector<LocalFile> files;
    fs::recursive_directory_iterator walk(location, error), end;
    if (error) return files;
    for (; walk != end; walk.increment(error)) {
        if (error) break;
        const fs::path& path = walk->path();
        if (path.filename().string().starts_with(".")) {
            if (walk->is_directory(error)) walk.disable_recursion_pending();
            continue;
        }
        // symlink_status: a link is skipped even when it points at a regular file.
        fs::file_status status = walk->symlink_status(error);
        if (error || !fs::is_regular_file(status)) continue;
        std::string plain = fs::absolute(path).lexically_normal().string();
        std::string relative = plain.substr(std::min(base.size(), plain.size()));
        if (relative.starts_with("/")) relative.erase(0, 1);
        files.push_back(LocalFile{path, relative});
    }
    return files;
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

}  // namespace vandrel
