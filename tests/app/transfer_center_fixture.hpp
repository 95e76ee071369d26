// A transfer center on a fresh account of the local S3 peer, with its secret in the private
// Secret Service, a bucket of its own, a scratch folder and a recorded reveal handler.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "accounts/account_store.hpp"
#include "kestovar/unfinished_transfers.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel::testing {

class TransferCenterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh account on the peer's full-access key, saved with its secret.
    Account addAccount(const QMap<QString, QString>& publicDomains = {});

    // Writes `bytes` to `relative` below the scratch folder (making folders); returns the path.
    QString writeFile(const QString& relative, const QByteArray& bytes);
    QString scratch(const QString& relative) const;

    // upload() and wait until its transfers are queued. Finished rows may be removed and
    // deleted while the event loop turns: with removeFinishedTransfers on, use the tracked form.
    QList<Transfer*> queueUpload(const QStringList& paths, const QString& prefix,
                                 const QUuid& accountID = {});
    QList<QPointer<Transfer>> queueUploadTracked(const QStringList& paths, const QString& prefix,
                                                 const QUuid& accountID = {});
    QList<DownloadItem> downloadItems(const QStringList& keys);
    // Waits until `done` holds, turning the event loop.
    static bool waitUntil(const std::function<bool()>& done, int milliseconds = 60'000);
    // Waits until no member of `transfers` is queued or running.
    static bool waitEnded(const QList<Transfer*>& transfers, int milliseconds = 60'000);
    // The same, counting a deleted transfer as ended.
    static bool waitEnded(const QList<QPointer<Transfer>>& transfers, int milliseconds = 60'000);
    static QList<TransferState::Kind> kinds(const QList<Transfer*>& transfers);

    // A peer fault that hits only this test's bucket: `path` is the key prefix.
    void arm(const QString& method, const QString& keyPrefix, const QString& action, int count = 1);

    // What an earlier run that stopped half-way leaves: a multipart upload of `file` to `key`
    // opened on the peer with its first `partsSent` parts sent (in the part size the center's
    // clients use now), recorded in the center's file of unfinished transfers as started at
    // `started` (seconds since the epoch; now when 0).
    kestovar::UnfinishedUpload leaveUpload(const QString& file, const QString& key, int partsSent,
                                           std::int64_t started = 0);
    // Whether the peer still holds the multipart upload open: false once ListParts says it
    // knows no such upload.
    bool peerHoldsUpload(const QString& key, const QString& uploadID);
    // Requests of the peer's log to `key` of this test's bucket with that method and a query
    // containing `query`.
    int peerRequests(const QString& method, const QString& key, const QString& query);
    static std::int64_t secondsNow();

    std::unique_ptr<AccountStore> store;
    std::unique_ptr<TransferCenter> center;
    Account account;
    QString bucket;
    QTemporaryDir folder;
    QList<QStringList> revealed;
};

}  // namespace vandrel::testing
