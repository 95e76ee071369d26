/*
 * Connects the integration tests to a local S3 peer whose settings are read once from an env file
 * in $VANDREL_PEER_DIR, or build/peer when that is unset. peer() must run before any client's
 * session is made, since it exports the connect and CA variables the sessions read, and both
 * peerClient overloads call it first. The remaining helpers talk to the peer's control endpoint
 * over libcurl, make uniquely named buckets and upload many small objects from several threads.
 */
#include "peer.hpp"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace vandrel::testing {

using namespace kestovar;

namespace {

// Splits each line at its first '=', so values may contain '='; lines without '=' are skipped, and
// a repeated key keeps its last value.
std::map<std::string, std::string> readEnvFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "The local S3 peer is not running: %s is missing.\n", path.c_str());
        std::abort();
    }
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// libcurl write callback; returning the full byte count tells curl every byte was taken.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

const PeerInfo& peer() {
    // A function-local static is initialised once even with concurrent callers; a key missing from
    // the file reads as an empty string.
    static const PeerInfo info = [] {
        const char* dir = std::getenv("VANDREL_PEER_DIR");
        auto env = readEnvFile(std::string(dir ? dir : "build/peer") + "/env");
        setenv("VANDREL_CONNECT_TO", env["VANDREL_CONNECT_TO"].c_str(), 1);
        setenv("VANDREL_CA_FILE", env["VANDREL_CA_FILE"].c_str(), 1);
        return PeerInfo{env["VANDREL_PEER_CONTROL"],       env["VANDREL_PEER_KEY_ID"],
                        env["VANDREL_PEER_SECRET"],        env["VANDREL_PEER_SCOPED_KEY_ID"],
                        env["VANDREL_PEER_SCOPED_SECRET"], env["VANDREL_PEER_SCOPED_BUCKETS"]};
    }();
    return info;
}

R2Client peerClient(R2Jurisdiction jurisdiction) {
    const PeerInfo& p = peer();
    return R2Client(R2Credentials{"testacct", p.keyID, p.secret, jurisdiction},
                    R2Client::session(false), TransferOptions(4, 0));
}

R2Client peerClient(const std::string& keyID, const std::string& secret) {
    // Called only so that the environment is exported before the session is made; its result is
    // unused.
    peer();
    return R2Client(R2Credentials{"testacct", keyID, secret, R2Jurisdiction::default_},
                    R2Client::session(false), TransferOptions(4, 0));
}

std::string peerControl(const std::string& method, const std::string& path,
                        const std::string& body) {
    CURL* curl = curl_easy_init();
    std::string url = peer().control + path, response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // An empty proxy string makes libcurl ignore any proxy set in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        // The explicit size stops libcurl from measuring the body with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    CURLcode code = curl_easy_perform(curl);
    // Stays 0 when no response arrived, which the error message then shows.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Released before the status check so that the throwing path does not leak.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || status < 200 || status > 299) {
        throw std::runtime_error("peer control " + method + " " + path +
                                 " failed: " + std::to_string(status) + " " + response);
    }
    return response;
}

int peerConnections() {
    std::string stats = peerControl("GET", "/stats");
    auto pos = stats.find("\"connections\":");
    if (pos == std::string::npos)
        throw std::runtime_error("unexpected stats: " + stats);
    // Skips the 14 characters of "\"connections\":" and parses the digits after them.
    return std::atoi(stats.c_str() + pos + 14);
}

std::string makeBucket(const R2Client& client, const std::string& stem) {
    static std::atomic<int> counter{0};
    // The process ID and an atomic counter keep names distinct across parallel test processes and
    // across calls within one process.
    std::string name = stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    client.createBucket(name);
    return name;
}

void putObjects(const R2Client& client, const std::string& bucket,
                const std::vector<std::string>& keys, int threads) {
    // Workers claim key indexes from this shared counter, so each key is uploaded once.
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                for (std::size_t i = next++; i < keys.size(); i = next++) {
                    client.putObject(bucket, keys[i], "body of " + keys[i], std::nullopt);
                }
            } catch (...) {
                // A worker stops at its first failure and keeps it in its own slot, so no lock is
                // needed; the others go on.
                errors[static_cast<std::size_t>(t)] = std::current_exception();
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // After all workers end, the first stored failure in thread order is rethrown.
    for (auto& e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
}

}  // namespace vandrel::testing
