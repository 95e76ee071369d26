/*
 * Writes downloads into a folder tree through directory descriptors rather than path strings.
 * LocalFolder owns one open directory descriptor and the path it shows in messages; descend walks
 * a relative path one component at a time from it, refusing symbolic links and dot components, so
 * every later file operation is anchored to the folder reached. TemporaryFile creates a randomly
 * named, locked file inside such a folder, or adopts an unfinished one left behind earlier, and
 * deletes it on destruction unless commit renamed it over the destination or it was marked kept.
 * pathError builds the errno-based exceptions all of them throw.
 */
#include "kestovar/local_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <utility>

namespace kestovar {

namespace {

// Downloads arrive in a file of this name (the X's become random letters) beside the
// destination: short whatever the destination's name, which may use up the whole 255 bytes.
constexpr std::string_view kTemporaryPrefix = ".vandrel-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr int kTemporaryRandomLength = 6;
// A new random name is tried only when the previous one already existed; 100 collisions in a row
// end in an error.
constexpr int kTemporaryAttempts = 100;

// An empty or "." folder yields the bare name; a slash is added only when missing, so ("dl",
// "a.txt") and ("dl/", "a.txt") both give "dl/a.txt".
std::string joined(std::string_view folder, std::string_view name) {
    if (folder.empty() || folder == ".") return std::string(name);
    std::string path(folder);
    if (!path.ends_with('/')) path += '/';
    path += name;
    return path;
}

std::string randomName() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded once, so concurrent callers need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // sizeof counts the terminating NUL, so the bound excludes it and the pick covers the 62
    // letters and digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name(kTemporaryPrefix);
    for (int i = 0; i < kTemporaryRandomLength; ++i)
        name += kLetters[pick(generator)];
    name += kTemporarySuffix;
    return name;
}

}  // namespace

// The message is the action followed by the quoted path, e.g. Could not open the folder "/tmp/x",
// with errno kept as the error code.
std::system_error pathError(int error, const std::string& what, const std::string& path) {
    return std::system_error(error, std::generic_category(), what + " \"" + path + "\"");
}

DownloadTarget DownloadTarget::ofPath(const std::string& path) {
    std::filesystem::path full(path);
    std::string folder = full.parent_path().string();
    // "a.txt" has an empty parent and gets root "."; "/dl/a.txt" gives root "/dl" and relativePath
    // "a.txt".
    return DownloadTarget{folder.empty() ? "." : folder, full.filename().string()};
}

std::string DownloadTarget::path() const {
    return joined(root, relativePath);
}

LocalFolder LocalFolder::open(const std::string& path, bool create) {
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) throw pathError(error.value(), "Could not create the folder", path);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw pathError(errno, "Could not open the folder", path);
    return LocalFolder(fd, path);
}

LocalFolder LocalFolder::descend(std::string_view relative, bool create) const {
    // Each step holds the descriptor of the folder reached so far.
    int current = ::dup(fd_);
    if (current < 0) throw pathError(errno, "Could not open the folder", path_);
    // The duplicate gives the result a descriptor of its own; an empty relative path returns just
    // this duplicate.
    LocalFolder reached(current, path_);
    while (!relative.empty()) {
        // "a/b" visits "a" then "b" and a trailing slash simply ends the walk, while a leading or
        // doubled slash yields an empty component that is rejected below.
        const std::size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        const std::string shown = reached.pathOf(name);
        if (name.empty() || name == "." || name == "..") {
            throw std::runtime_error("\"" + shown + "\" is not a folder name a file may be put in");
        }
        // EEXIST is accepted so existing folders are reused; if the name is a regular file the
        // openat below fails instead.
        if (create && ::mkdirat(reached.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
            throw pathError(errno, "Could not create the folder", shown);
        }
        // O_NOFOLLOW makes a symbolic link fail to open, so the walk never passes through one.
        int next =
            ::openat(reached.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat info {};
            // ELOOP or ENOTDIR alone does not tell a link from a file, so the entry is examined
            // without following it to choose the message.
            if ((error == ELOOP || error == ENOTDIR) &&
                ::fstatat(reached.fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode)) {
                throw std::runtime_error("\"" + shown +
                                         "\" is a symbolic link: nothing is written through "
                                         "links inside the download folder");
            }
            throw pathError(error, "Could not open the folder", shown);
        }
        // Move assignment closes the previous step's descriptor, so only the current one stays
        // open.
        reached = LocalFolder(next, shown);
    }
    return reached;
}

LocalFolder::LocalFolder(LocalFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LocalFolder& LocalFolder::operator=(LocalFolder&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before taking the other's, and the source keeps -1 so its
        // destructor closes nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

LocalFolder::~LocalFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::string LocalFolder::pathOf(std::string_view name) const {
    return joined(path_, name);
}

TemporaryFile::TemporaryFile(const LocalFolder& folder) : folder_(folder) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        name_ = randomName();
        fd_ = ::openat(folder.fd(), name_.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Any error other than a collision stops at once; after 100 collisions fd_ is still
        // negative and errno still says EEXIST.
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throw pathError(errno, "Could not create a file in", folder.path());
    // Nobody else can hold the lock of a file just made; a download that finds this one in
    // the list of unfinished transfers while it is being written will find it locked.
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

std::unique_ptr<TemporaryFile> TemporaryFile::adopt(const LocalFolder& folder,
                                                    const std::string& name, Found& found) {
    found = Found::missing;
    if (!isTemporaryName(name)) return nullptr;
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Wrapped at once so every early return closes the descriptor; kept_ is then set so that a
    // file not taken over is not deleted.
    std::unique_ptr<TemporaryFile> file(new TemporaryFile(folder, name, fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file->kept_ = true;  // not ours to delete
        return nullptr;
    }
    // A lock held elsewhere means another download is writing this file, reported as busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        found = Found::busy;
        file->kept_ = true;
        return nullptr;
    }
    // A download that finished between the open and the lock has renamed the file into
    // place: the name must still lead to what was opened.
    struct stat named {};
    if (::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != info.st_ino || named.st_dev != info.st_dev) {
        file->kept_ = true;
        return nullptr;
    }
    found = Found::adopted;
    return file;
}

bool TemporaryFile::isTemporaryName(std::string_view name) {
    // Only the exact shape randomName produces passes: prefix, six ASCII letters or digits,
    // suffix, 20 bytes in all, e.g. ".vandrel-aB3x9Z.part".
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    for (char c : name.substr(kTemporaryPrefix.size(), kTemporaryRandomLength)) {
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) return false;
    }
    return true;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    // committed_ means the name now belongs to the destination, kept_ that the file was never
    // taken over; either way it stays.
    if (!committed_ && !kept_) ::unlinkat(folder_.fd(), name_.c_str(), 0);
}

int TemporaryFile::reopen() const {
    int fd = ::openat(folder_.fd(), name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw pathError(errno, "Could not write", path());
    return fd;
}

void TemporaryFile::commit(const std::string& name, unsigned mode) {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
        throw pathError(errno, "Could not write", path());
    // fd_ is cleared before any throw so the destructor does not close it again; a failed close is
    // reported because a write error may only surface there.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) throw pathError(errno, "Could not write", folder_.pathOf(name));
    // rename(2) replaces an existing file atomically: the destination holds either the old
    // file or the complete new one, never a partial body.
    if (::renameat(folder_.fd(), name_.c_str(), folder_.fd(), name.c_str()) != 0) {
        // committed_ stays false, so the destructor removes the temporary file.
        throw pathError(errno, "Could not save", folder_.pathOf(name));
    }
    committed_ = true;
}

}  // namespace kestovar
