#include "transfers/interrupted_transfers.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "accounts/account.hpp"
#include "shared/local_path.hpp"

namespace vandrel {

namespace fs = std::filesystem;
using kestovar::R2Client;
using kestovar::R2Error;
using kestovar::UnfinishedDownload;
using kestovar::UnfinishedUpload;

namespace {

std::optional<QUuid> accountOf(const std::string& owner) {
    const QUuid id = QUuid::fromString(QString::fromStdString(owner));
    if (id.isNull()) return std::nullopt;
    return id;
}

// Forgets the download recorded with that temporary file and deletes the file, as the
// library does it: only a file named as downloads name theirs, and not while a download
// writes it.
void discardDownload(kestovar::UnfinishedTransfers& file, const std::string& temporary) {
    for (const UnfinishedDownload& download : file.load().downloads) {
        if (download.temporary == temporary) R2Client::discardDownload(file, download);
    }
}

}  // namespace

std::vector<InterruptedTransfer> InterruptedTransfers::collect(
    const std::shared_ptr<kestovar::UnfinishedTransfers>& file,
    const std::map<QUuid, R2Client>& clients, std::int64_t now) {
    const std::int64_t before = now - kKeptSeconds;
    // Too old to continue: each account's stale uploads are aborted, then forgotten.
    for (const auto& [id, known] : clients) {
        R2Client client = known;
        client.unfinished = file;
        client.owner = Account::transferOwner(id);
        client.abortStaleUploads(before);
    }

    struct Found {
        std::int64_t started;
        InterruptedTransfer entry;
    };
    std::vector<Found> found;
    const kestovar::UnfinishedList list = file->load();
    for (const UnfinishedUpload& upload : list.uploads) {
        const std::optional<QUuid> id = accountOf(upload.account);
        if (!id || !clients.contains(*id) || upload.started < before) continue;
        InterruptedTransfer entry;
        entry.upload = true;
        entry.accountID = *id;
        entry.bucket = QString::fromStdString(upload.bucket);
        entry.key = QString::fromStdString(upload.key);
        entry.localPath = fromLocalPath(upload.file);
        entry.uploadID = QString::fromStdString(upload.uploadID);
        entry.total = upload.fileSize;
        // The parts the service holds in their full length: what a resume keeps (when their
        // bytes still match the file).
        try {
            std::int64_t held = 0;
            for (const auto& [number, part] :
                 clients.at(*id).listParts(upload.bucket, upload.key, upload.uploadID)) {
                const std::int64_t offset = (number - 1) * upload.partSize;
                const std::int64_t length = std::min(upload.partSize, upload.fileSize - offset);
                if (upload.partSize > 0 && length > 0 && part.second == length) held += length;
            }
            entry.done = held;
        } catch (const R2Error& e) {
            if (e.status() == 404) {
                // Completed, aborted or expired meanwhile: nothing is left to continue.
                file->removeUpload(upload.uploadID);
                continue;
            }
        } catch (...) {
            // Not reachable now: shown all the same, with what is done not known.
        }
        found.push_back({upload.started, std::move(entry)});
    }
    for (const UnfinishedDownload& download : list.downloads) {
        const std::optional<QUuid> id = accountOf(download.account);
        if (!id || !clients.contains(*id)) continue;
        if (download.started < before) {
            R2Client::discardDownload(*file, download);
            continue;
        }
        std::error_code missing;
        if (!fs::exists(download.temporary, missing)) {
            // Its bytes are gone (deleted by hand, or a cleaned temporary folder).
            file->removeDownload(download.temporary);
            continue;
        }
        InterruptedTransfer entry;
        entry.upload = false;
        entry.accountID = *id;
        entry.bucket = QString::fromStdString(download.bucket);
        entry.key = QString::fromStdString(download.key);
        entry.localPath = fromLocalPath(download.destination);
        entry.temporary = fromLocalPath(download.temporary);
        entry.total = download.total;
        entry.done = std::min(download.bytesDone(), download.total);
        found.push_back({download.started, std::move(entry)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.started < b.started; });
    std::vector<InterruptedTransfer> entries;
    entries.reserve(found.size());
    for (Found& f : found)
        entries.push_back(std::move(f.entry));
    return entries;
}

void InterruptedTransfers::discard(kestovar::UnfinishedTransfers& file,
                                   const InterruptedTransfer& entry,
                                   const std::optional<R2Client>& client) {
    if (!entry.upload) {
        discardDownload(file, toLocalPath(entry.temporary));
        return;
    }
    // Without a client the upload cannot be aborted: it stays recorded.
    if (!client) return;
    const std::string uploadID = entry.uploadID.toStdString();
    try {
        client->abortMultipartUpload(entry.bucket.toStdString(), entry.key.toStdString(), uploadID);
    } catch (const R2Error& e) {
        // Gone already: there is nothing left to abort.
        if (e.status() != 404) throw;
    }
    file.removeUpload(uploadID);
}

}  // namespace vandrel
