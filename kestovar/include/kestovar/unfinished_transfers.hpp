// Transfers that did not finish, kept in one small file so that a later run of the app or of
// vandrel-cli can continue them: multipart uploads by their upload id, downloads by their
// temporary file and the byte ranges already in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestovar {

// A multipart upload that was opened on the service and not completed. The local file is
// recognised by its size and modification time.
struct UnfinishedUpload {
    std::string account;  // whoever owns the upload: an account's UUID, or its account ID
    std::string bucket;
    std::string key;
    std::string file;  // absolute path
    std::int64_t fileSize = 0;
    std::int64_t fileModified = 0;  // nanoseconds since the epoch
    std::int64_t partSize = 0;
    std::string uploadID;
    std::optional<std::string> contentType;
    std::int64_t started = 0;  // seconds since the epoch

    bool operator==(const UnfinishedUpload&) const = default;
};

// A download whose bytes are partly in its temporary file.
struct UnfinishedDownload {
    std::string account;
    std::string bucket;
    std::string key;
    std::string destination;  // the file the download replaces when it ends
    std::string temporary;    // beside the destination
    std::string etag;         // of the object whose bytes the temporary file holds
    std::int64_t total = 0;   // the object's size
    std::vector<std::pair<std::int64_t, std::int64_t>> done;  // (offset, length) written in full
    std::int64_t started = 0;

    std::int64_t bytesDone() const;
    bool operator==(const UnfinishedDownload&) const = default;
};

struct UnfinishedList {
    std::vector<UnfinishedUpload> uploads;
    std::vector<UnfinishedDownload> downloads;
};

// The file of unfinished transfers. Every change reads the file, changes it and writes it anew
// (a temporary file renamed over it) under an advisory lock, so that the app and vandrel-cli
// processes, and threads of one process, may change it at the same time. Lines it cannot read
// are dropped. Throws std::system_error when the file cannot be written.
class UnfinishedTransfers {
public:
    explicit UnfinishedTransfers(std::string path);

    // $XDG_CONFIG_HOME/Vandrel/unfinished-transfers (XDG_CONFIG_HOME: ~/.config when unset).
    static std::string defaultPath();

    const std::string& path() const { return path_; }
    UnfinishedList load() const;

    // Adds the upload, or replaces the one with the same upload id.
    void put(const UnfinishedUpload& upload);
    void removeUpload(const std::string& uploadID);
    // Adds the download, or replaces the one with the same temporary file.
    void put(const UnfinishedDownload& download);
    void removeDownload(const std::string& temporary);
    // Records one more range of the download with that temporary file as written in full.
    void addDone(const std::string& temporary, std::int64_t offset, std::int64_t length);

    // The upload of this file (same size and modification time) to that key, if one was left.
    std::optional<UnfinishedUpload> findUpload(const std::string& account,
                                               const std::string& bucket, const std::string& key,
                                               const std::string& file, std::int64_t fileSize,
                                               std::int64_t fileModified) const;
    // The download of that object to `destination`, if one was left.
    std::optional<UnfinishedDownload> findDownload(const std::string& account,
                                                   const std::string& bucket,
                                                   const std::string& key,
                                                   const std::string& destination) const;

    // Removes and returns the entries started before `before` (seconds since the epoch), so
    // that the caller can abort their uploads and delete their temporary files.
    UnfinishedList takeStarted(std::int64_t before);

private:
    template <typename Change>
    void change(Change&& change);

    std::string path_;
};

}  // namespace kestovar
