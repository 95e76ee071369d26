// Browser models against the local peer, each test in a bucket of its own. Requests pass
// through a BrowserTestSession, so a test can hold or edit answers.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_model.hpp"
#include "browser_test_session.hpp"
#include "browser_test_support.hpp"
#include "peer.hpp"
#include "settings/preferences.hpp"

namespace vandrel::testing {

// One request the peer saw.
struct PeerRequest {
    QString method, path, query;
};

class BrowserPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer();
        Preferences::store()->clear();
        bucket = makeBucket(client, "browse");
    }
    void TearDown() override {
        peerControl("DELETE", "/faults");
        Preferences::store()->clear();
    }

    std::unique_ptr<BrowserModel> makeModel(const std::string& name = {}) {
        kestovar::R2Client modelClient(client.credentials, session, client.options);
        return std::make_unique<BrowserModel>(
            account, QString::fromStdString(name.empty() ? bucket : name), modelClient);
    }

    // Objects whose body is "body of " + key.
    void put(const std::vector<std::string>& keys) const { putObjects(client, bucket, keys, 8); }
    void put(const std::string& key, const std::string& body) const {
        client.putObject(bucket, key, body, std::nullopt);
    }
    // The peer answers a large PUT before its file is fully written: wait until a HEAD sees
    // all of it.
    void putLarge(const std::string& key, qint64 size, int waitMs) const {
        put(key, std::string(size, 'x'));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return client.headObject(bucket, key).size == size; }, waitMs));
    }
    std::vector<std::string> allKeys() const { return client.allKeys(bucket, ""); }

    // What the peer saw for this test's bucket, oldest first.
    std::vector<PeerRequest> peerLog() const {
        const QString own = "/" + QString::fromStdString(bucket);
        std::vector<PeerRequest> requests;
        const QJsonArray log =
            QJsonDocument::fromJson(QByteArray::fromStdString(peerControl("GET", "/log"))).array();
        for (const QJsonValue& value : log) {
            QJsonObject entry = value.toObject();
            QString path = entry["path"].toString();
            if (path == own || path.startsWith(own + "/")) {
                requests.push_back({entry["method"].toString(), path, entry["query"].toString()});
            }
        }
        return requests;
    }
    // Requests this test's models sent with the method, and with `part` in the URL.
    int sent(const std::string& method, const std::string& part = {}) const {
        int count = 0;
        for (const SentRequest& r : session->requests())
            count += r.method == method && r.url.find(part) != std::string::npos;
        return count;
    }
    void arm(const std::string& fault) const { peerControl("POST", "/faults", fault); }

    kestovar::R2Client client = peerClient();
    std::shared_ptr<BrowserTestSession> session =
        std::make_shared<BrowserTestSession>(kestovar::R2Client::session(false));
    QUuid account = QUuid::createUuid();
    std::string bucket;
};

}  // namespace vandrel::testing
