// Files written below a folder the user chose, reached without following links.
//
// The chosen folder itself is taken as the user named it (links in its own path are followed:
// that is where the user pointed). Every folder below it is opened relative to its parent's
// descriptor with O_NOFOLLOW, so a link met on the way, say "dest/sub -> ../outside", fails
// the file instead of sending it somewhere else; a folder swapped for a link after the check
// cannot redirect the write either.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace kestovar {

// Where a download lands: `relativePath` ("/"-separated; no empty, "." or ".." component)
// below the folder `root`.
struct DownloadTarget {
    std::string root;
    std::string relativePath;
    bool createRoot = true;  // make `root` (and its missing parents) when it does not exist

    // The target of a plain path: its last component below its parent folder.
    static DownloadTarget ofPath(const std::string& path);
    // root/relativePath, for messages.
    std::string path() const;
};

// An open folder. Moves, does not copy; closes its descriptor when it ends.
class LocalFolder {
public:
    // Opens `path`, following links in it; with `create`, makes it and missing parents first.
    // Throws std::system_error.
    static LocalFolder open(const std::string& path, bool create);

    // The folder `relative` ("/"-separated) below this one, each component opened without
    // following links and, with `create`, made when missing. A component that is a link (or
    // not a folder) throws std::system_error naming it.
    LocalFolder descend(std::string_view relative, bool create) const;

    LocalFolder(LocalFolder&& other) noexcept;
    LocalFolder& operator=(LocalFolder&& other) noexcept;
    LocalFolder(const LocalFolder&) = delete;
    LocalFolder& operator=(const LocalFolder&) = delete;
    ~LocalFolder();

    int fd() const { return fd_; }
    // The folder's path as the user would know it, for messages.
    const std::string& path() const { return path_; }
    // path()/name.
    std::string pathOf(std::string_view name) const;

private:
    LocalFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::string path_;
};

// A hidden temporary file ".vandrel-XXXXXX.part" in a folder, removed when it ends unless it
// was moved into place with commit() or kept with keep(). While it is open this process holds
// an exclusive advisory lock on it (flock), so that two downloads never continue the same one.
class TemporaryFile {
public:
    // Creates the file (mode 0600) in `folder`, which must outlive it.
    explicit TemporaryFile(const LocalFolder& folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // What adopt() found.
    enum class Found { adopted, missing, busy };
    // Opens the temporary file `name` that an earlier download left in `folder` (a regular
    // file with a name of the shape this class makes, not reached through a link) and locks
    // it. Null when there is none (`found` = missing) or another process holds its lock
    // (busy).
    static std::unique_ptr<TemporaryFile> adopt(const LocalFolder& folder, const std::string& name,
                                                Found& found);
    // Whether `name` has the shape of the names this class makes.
    static bool isTemporaryName(std::string_view name);

    // The descriptor it was created with (its offset starts at 0).
    int fd() const { return fd_; }
    // A further descriptor of its own (with an offset of its own), for writing elsewhere in it.
    int reopen() const;
    // Its name in the folder, and its path.
    const std::string& name() const { return name_; }
    std::string path() const { return folder_.pathOf(name_); }
    // Leaves the file in place when this object ends, for a later download to continue.
    void keep() { kept_ = true; }

    // Gives the file `mode`, closes it and renames it over `name` in the folder, atomically:
    // `name` holds either what it held before or the complete file. A link at `name` is
    // replaced itself, never written through.
    void commit(const std::string& name, unsigned mode);

private:
    TemporaryFile(const LocalFolder& folder, std::string name, int fd)
        : folder_(folder), name_(std::move(name)), fd_(fd) {}

    const LocalFolder& folder_;
    std::string name_;
    int fd_ = -1;
    bool committed_ = false;
    bool kept_ = false;
};

// A std::system_error for `error` with "what "path"" as its text.
std::system_error pathError(int error, const std::string& what, const std::string& path);

}  // namespace kestovar
