/*
 * Shared setup and helpers for the transfer center tests. SetUp requires keyring mode, clears the
 * keychain cache and preferences, and registers the default preferences. It then creates a fresh
 * bucket, an account store holding one account, and a TransferCenter with no unfinished-upload
 * record and a reveal handler that only records its lists. TearDown cancels every transfer and
 * waits until none is active before it destroys the center and the store. The helpers write
 * scratch files and queue uploads, waiting for the asynchronous upload result. Others wait on
 * transfer states with QTest::qWaitFor, or drive the peer through its control calls to arm faults,
 * read the request log and leave multipart uploads half sent.
 */
#include "transfer_center_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>

#include "accounts/keychain.hpp"
#include "keyring_session.hpp"
#include "peer.hpp"
#include "settings/preferences.hpp"
#include "unfinished_upload.hpp"

namespace vandrel::testing {

void TransferCenterFixture::SetUp() {
    // The failure message names the script the tests must be run under.
    ASSERT_EQ(keyringMode(), "keyring") << "run under tests/app/with_keyring.sh";
    ASSERT_TRUE(folder.isValid());
    peer();
    clearItem();
    Keychain::resetCache();
    // Clearing the store before registering the defaults makes every test start from the defaults.
    // Tests then set their own values after SetUp.
    Preferences::store()->clear();
    Preferences::registerDefaults();
    // Every helper addresses the bucket name that makeBucket returns.
    bucket = QString::fromStdString(makeBucket(peerClient(), "transfers"));
    // The store is made before addAccount, which saves into it, and before the center, whose
    // constructor takes it.
    store = std::make_unique<AccountStore>();
    account = addAccount();
    center = std::make_unique<TransferCenter>(*store);
    // Every test starts with no unfinished transfers of earlier tests.
    QFile::remove(QString::fromStdString(center->unfinished()->path()));
    // The handler only appends each list to revealed, so tests can check which files would be
    // shown.
    center->setRevealHandler([this](const QStringList& files) { revealed.append(files); });
}

void TransferCenterFixture::TearDown() {
    if (center) {
        // Queued ones first, so that stopping a running one starts nothing new.
        QList<Transfer*> all = center->transfers();
        for (Transfer* transfer : all) {
            if (transfer->state().kind() == TransferState::Kind::queued) center->cancel(transfer);
        }
        for (Transfer* transfer : all)
            center->cancel(transfer);
        // Waiting for no active transfer before reset keeps any running task from outliving the
        // center.
        EXPECT_TRUE(waitUntil([&] { return center->activeCount() == 0; }));
        center.reset();
    }
    store.reset();
    Preferences::store()->clear();
}

// The account ID "testacct" becomes the host in presigned links. publicDomains maps a bucket name
// to a domain, as in {bucket: "files.example.com"}.
Account TransferCenterFixture::addAccount(const QMap<QString, QString>& publicDomains) {
    Account added = Account::make();
    added.name = QStringLiteral("peer");
    added.accountID = QStringLiteral("testacct");
    added.accessKeyID = QString::fromStdString(peer().keyID);
    added.publicDomains = publicDomains;
    // The peer's secret is saved with the account, so the center can sign requests to the peer.
    store->save(added, QString::fromStdString(peer().secret));
    return added;
}

QString TransferCenterFixture::scratch(const QString& relative) const {
    return folder.filePath(relative);
}

// Parent folders are created and an existing file is truncated. Failures are EXPECTs because the
// helper returns the path.
QString TransferCenterFixture::writeFile(const QString& relative, const QByteArray& bytes) {
    const QString path = scratch(relative);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// The QPointers are turned into plain pointers, so callers must not use a row after the center
// removes and deletes it.
QList<Transfer*> TransferCenterFixture::queueUpload(const QStringList& paths, const QString& prefix,
                                                    const QUuid& accountID) {
    QList<Transfer*> queued;
    for (const QPointer<Transfer>& transfer : queueUploadTracked(paths, prefix, accountID))
        queued.append(transfer.data());
    return queued;
}

// The continuation runs as soon as upload delivers the queued transfers, before any of them finish
// or are removed. It records them and sets queued, which waitUntil polls. A null account ID falls
// back to the fixture's account.
QList<QPointer<Transfer>> TransferCenterFixture::queueUploadTracked(const QStringList& paths,
                                                                    const QString& prefix,
                                                                    const QUuid& accountID) {
    QList<QPointer<Transfer>> tracked;
    bool queued = false;
    // Runs the moment they are queued, before any of them could be removed.
    center->upload(paths, accountID.isNull() ? account.id : accountID, bucket, prefix)
        .then(center.get(), [&](const QList<Transfer*>& transfers) {
            for (Transfer* transfer : transfers)
                tracked.append(transfer);
            queued = true;
        });
    EXPECT_TRUE(waitUntil([&] { return queued; }));
    return tracked;
}

// Each key becomes an item with unknown size 0 and a local name equal to the key.
QList<DownloadItem> TransferCenterFixture::downloadItems(const QStringList& keys) {
    QList<DownloadItem> items;
    for (const QString& key : keys)
        items.append(DownloadItem{key, 0, key});
    return items;
}

bool TransferCenterFixture::waitUntil(const std::function<bool()>& done, int milliseconds) {
    return QTest::qWaitFor(done, milliseconds);
}

// True once no transfer in the list is active; false on timeout.
bool TransferCenterFixture::waitEnded(const QList<Transfer*>& transfers, int milliseconds) {
    return waitUntil(
        [&] {
            return std::none_of(transfers.begin(), transfers.end(),
                                [](const Transfer* t) { return t->state().isActive(); });
        },
        milliseconds);
}

// A transfer already deleted counts as ended.
bool TransferCenterFixture::waitEnded(const QList<QPointer<Transfer>>& transfers,
                                      int milliseconds) {
    return waitUntil(
        [&] {
            return std::none_of(
                transfers.begin(), transfers.end(),
                [](const QPointer<Transfer>& t) { return t && t->state().isActive(); });
        },
        milliseconds);
}

// The kinds come back in the same order as the transfers, for comparison with one list literal.
QList<TransferState::Kind> TransferCenterFixture::kinds(const QList<Transfer*>& transfers) {
    QList<TransferState::Kind> out;
    for (const Transfer* transfer : transfers)
        out.append(transfer->state().kind());
    return out;
}

// The fault is posted to the peer's /faults endpoint. For bucket "bk" and prefix "shared/b.txt"
// the path is "/bk/shared/b.txt". count limits how many requests are hit, and only the "status"
// action carries status 500.
void TransferCenterFixture::arm(const QString& method, const QString& keyPrefix,
                                const QString& action, int count) {
    QJsonObject fault{{"method", method},
                      {"path", QStringLiteral("/%1/%2").arg(bucket, keyPrefix)},
                      {"action", action},
                      {"count", count}};
    if (action == QLatin1String("status")) fault.insert("status", 500);
    peerControl("POST", "/faults",
                QJsonDocument(fault).toJson(QJsonDocument::Compact).toStdString());
}

std::int64_t TransferCenterFixture::secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The upload is left on the peer through the account's client, and started 0 means now. The record
// is put into the center's unfinished store so the center can find it.
kestovar::UnfinishedUpload TransferCenterFixture::leaveUpload(const QString& file,
                                                              const QString& key, int partsSent,
                                                              std::int64_t started) {
    const std::optional<kestovar::R2Client> client = store->client(account.id);
    EXPECT_TRUE(client);
    // Without a client, a default-constructed record is returned and nothing is stored.
    if (!client) return {};
    const kestovar::UnfinishedUpload upload = testing::leaveUpload(
        *client, Account::transferOwner(account.id), bucket.toStdString(), key.toStdString(),
        file.toStdString(), partsSent, started != 0 ? started : secondsNow());
    center->unfinished()->put(upload);
    return upload;
}

// A successful part listing means the upload is still held. A 404 means it is gone, and any other
// error status also counts as held.
bool TransferCenterFixture::peerHoldsUpload(const QString& key, const QString& uploadID) {
    try {
        peerClient().listParts(bucket.toStdString(), key.toStdString(), uploadID.toStdString());
        return true;
    } catch (const kestovar::R2Error& e) {
        // The peer may fail a listing that meets an abort under way (500): still there then.
        return e.status() != 404;
    }
}

// The peer's request log is counted for entries with the same method, the exact "/<bucket>/<key>"
// path, and a query containing the given text. An empty query matches every query.
int TransferCenterFixture::peerRequests(const QString& method, const QString& key,
                                        const QString& query) {
    int count = 0;
    const QJsonArray log =
        QJsonDocument::fromJson(QByteArray::fromStdString(peerControl("GET", "/log"))).array();
    for (const QJsonValue& value : log) {
        const QJsonObject entry = value.toObject();
        // The condition converts to 0 or 1, so each matching entry adds one.
        count += entry["method"].toString() == method &&
                 entry["path"].toString() == QStringLiteral("/%1/%2").arg(bucket, key) &&
                 entry["query"].toString().contains(query);
    }
    return count;
}

}  // namespace vandrel::testing
