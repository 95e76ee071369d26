// The transfers an earlier run left unfinished, as the transfers list shows them: read from the
// file of unfinished transfers (kestovar::UnfinishedTransfers), cleaned of what is too old, and
// forgotten again on the user's request.
//
// Every function here blocks on the file, the disk or the network: call them off the GUI
// thread (runInBackground). They hold no state; the file locks itself against other threads
// and processes.
#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestovar/r2_client.hpp"
#include "kestovar/unfinished_transfers.hpp"

namespace vandrel {

// One transfer left unfinished: a multipart upload open on the service, or a download whose
// temporary file holds part of the object.
struct InterruptedTransfer {
    bool upload = true;
    QUuid accountID;
    QString bucket;
    QString key;
    QString localPath;  // the upload's file, or the download's destination
    QString uploadID;   // uploads
    QString temporary;  // downloads
    std::int64_t total = 0;
    // Bytes already transferred: the sizes of the parts the service holds for an upload, the
    // ranges in the temporary file for a download; -1 when the service could not be asked.
    std::int64_t done = -1;
};

class InterruptedTransfers {
public:
    // How long an unfinished transfer is kept before it is cleaned up.
    static constexpr std::int64_t kKeptSeconds = 7 * 24 * 3600;

    // Every unfinished transfer of the accounts in `clients`, oldest first. Those started
    // before `now` - kKeptSeconds are cleaned up instead (uploads aborted on the service,
    // temporary files deleted) and forgotten, and so are uploads the service no longer knows
    // and downloads whose temporary file is gone.
    // Entries of other owners (accounts no longer present, vandrel-cli) are left alone.
    static std::vector<InterruptedTransfer> collect(
        const std::shared_ptr<kestovar::UnfinishedTransfers>& file,
        const std::map<QUuid, kestovar::R2Client>& clients, std::int64_t now);

    // Forgets one for good: aborts the upload on the service through `client`, or deletes the
    // download's temporary file, then takes it out of the file. An upload whose abort fails
    // (say the network is down) stays recorded, so that a later start shows it again and the
    // week's cleaning still aborts it; that failure is thrown. Without a client (the account
    // is gone) an upload cannot be aborted and stays recorded.
    static void discard(kestovar::UnfinishedTransfers& file, const InterruptedTransfer& entry,
                        const std::optional<kestovar::R2Client>& client);
};

}  // namespace vandrel
