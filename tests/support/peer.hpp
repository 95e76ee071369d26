// Access to the local S3 peer that CTest starts around the integration tests.
#pragma once

#include <string>

#include "kestovar/r2_client.hpp"

namespace vandrel::testing {

struct PeerInfo {
    std::string control;  // http://127.0.0.1:PORT of the control endpoint
    std::string keyID, secret;
    std::string scopedKeyID, scopedSecret, scopedBuckets;
};

// Reads $VANDREL_PEER_DIR/env once and exports VANDREL_CONNECT_TO and VANDREL_CA_FILE, so
// that the shared sessions created afterwards reach the peer. Aborts the test program when
// the peer is not running.
const PeerInfo& peer();

// A client for the peer's full-access key (or the given key), on the direct shared session.
kestovar::R2Client peerClient(
    kestovar::R2Jurisdiction jurisdiction = kestovar::R2Jurisdiction::default_);
kestovar::R2Client peerClient(const std::string& keyID, const std::string& secret);

// A call on the control endpoint; returns the response body, throws on a non-2xx status.
std::string peerControl(const std::string& method, const std::string& path,
                        const std::string& body = {});
// Number of TLS connections the peer accepted since the last reset.
int peerConnections();

// A bucket name unique to this test run, made on the peer.
std::string makeBucket(const kestovar::R2Client& client, const std::string& stem);
// Uploads small objects; `threads` requests at a time.
void putObjects(const kestovar::R2Client& client, const std::string& bucket,
                const std::vector<std::string>& keys, int threads = 4);

}  // namespace vandrel::testing
