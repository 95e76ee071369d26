// The production HTTP layer over real sockets: against the local S3 peer (TLS, connection
// counting, injected faults) and against a bare in-process HTTP/1.1 server that records the
// exact bytes of every request.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "../../kestovar/src/curl_session.hpp"
#include "kestovar/http_session.hpp"
#include "kestovar/r2_error.hpp"
#include "kestovar/sigv4_signer.hpp"
#include "peer.hpp"

namespace {

using namespace kestovar;
using namespace std::chrono_literals;
using vandrel::testing::peer;
using vandrel::testing::peerConnections;
using vandrel::testing::peerControl;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Helpers for the peer.

// The production host name; VANDREL_CONNECT_TO sends it to the peer.
const std::string kHost = "testacct.r2.cloudflarestorage.com";

// Sets only the method and the URL, with no headers at all. The tests expect the peer to answer
// such a request with 403 and an error document, which makes it a cheap full round trip.
HttpRequest unsignedRequest(const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.url = "https://" + kHost + path;
    return request;
}

// Signs for region "auto" and service "s3" with the peer's key pair, then appends the signer's
// headers in the order it returns them. The payload hash defaults to the unsigned-payload marker,
// so file bodies need not be hashed; memory uploads pass their real SHA-256 instead.
HttpRequest signedRequest(const std::string& method, const std::string& path,
                          std::string_view payloadHash = SigV4Signer::unsignedPayload) {
    SigV4Signer signer{peer().keyID, peer().secret, "auto", "s3"};
    // The signing time is the current wall-clock time, floored to whole milliseconds.
    const auto now =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    HttpRequest request = unsignedRequest(method, path);
    for (auto& [name, value] :
         signer.signedHeaders(method, kHost, path, {}, {}, payloadHash, now)) {
        request.headers.emplace_back(name, value);
    }
    return request;
}

// The peer's counter `name` ("connections" or "requests") since the last reset.
int peerStat(const std::string& name) {
    // Finds the quoted key followed by a colon in the JSON text and parses the integer right after
    // it. The offset name.size() + 3 skips the two quotes and the colon. For "requests", the
    // search text is 11 characters (8 + 3), so atoi starts on the first digit and stops at the
    // comma or brace that follows.
    const std::string stats = peerControl("GET", "/stats");
    const auto at = stats.find("\"" + name + "\":");
    // Throws rather than returning a number, so a test whose stats came back malformed shows the
    // raw text instead of comparing against garbage.
    if (at == std::string::npos) {
        throw std::runtime_error("unexpected stats: " + stats);
    }
    return std::atoi(stats.c_str() + at + name.size() + 3);
}

// Arms a fault for the next `count` signed requests whose path starts with `path` (the peer
// refuses unsigned ones before looking at its faults).
void addFault(const std::string& method, const std::string& path, const std::string& action,
              int count = 1) {
    // The JSON is built by plain concatenation, so method, path and action must contain no quote
    // or backslash.
    peerControl("POST", "/faults",
                R"({"method":")" + method + R"(","path":")" + path + R"(","action":")" + action +
                    R"(","count":)" + std::to_string(count) + "}");
}

// The process id keeps names apart between test runs sharing one peer, and the static counter
// keeps them apart within a run. With pid 4242, successive calls give "curl-session-4242-1", then
// "curl-session-4242-2".
std::string uniqueName(const std::string& stem) {
    static int counter = 0;
    return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A private session that reaches the peer the way the shared ones do.
std::unique_ptr<CurlSession> peerSession(ProxyMode mode = ProxyMode::direct) {
    // This call must come before the CurlSession is constructed, so that the session sees the
    // variables it exports.
    peer();  // exports VANDREL_CONNECT_TO and VANDREL_CA_FILE
    return std::make_unique<CurlSession>(mode);
}

// Unlike peerSession, this returns the options themselves, so a test can alter them before
// building its own session, for example clearing caFile or pointing it at a bundle.
CurlSession::Options peerOptions() {
    peer();
    return CurlSession::Options::fromEnvironment();
}

// Collects the response body into the caller's string, which must outlive the call. By default
// there is no upload, the stop token can never be stopped, and no counters are kept. Tests reuse
// one string across calls and clear it where the exact content matters.
HttpResponse sendToMemory(HttpSession& session, const HttpRequest& request, std::string& body,
                          const RequestBody& upload = RequestBody::none(),
                          std::stop_token stop = {}, TransferCounters* counters = nullptr) {
    ResponseSink sink;
    sink.memory = &body;
    return session.send(request, upload, sink, stop, counters);
}

// A TCP port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
public:
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reads
    // back. Because listen is never called, connections to it are refused. Keeping the socket open
    // stops the port being handed to anything else while the test runs. The return values of
    // socket, bind and getsockname are not checked.
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket releases the port.
    ~RefusingPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Sets (or, with nullptr, clears) an environment variable for the life of the object.
class ScopedEnv {
public:
    // The previous value is saved before the change, so the destructor can put it back exactly, or
    // unset the variable if it was absent. Only the name pointer is kept, so the name must outlive
    // the object; the tests pass string literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Requests a stop once `limit` has passed, unless destroyed first: keeps a broken build from
// hanging a test.
class Deadline {
public:
    // The jthread waits on a local condition variable whose predicate is never true. The wait
    // therefore ends only when the limit passes or when the jthread's own stop token is triggered,
    // which its destructor does before joining. Only the first case requests a stop on stop_, so
    // destroying a Deadline early cancels nothing.
    explicit Deadline(std::chrono::milliseconds limit)
        : thread_([this, limit](std::stop_token cancelled) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              wake.wait_for(lock, cancelled, limit, [] { return false; });
              if (!cancelled.stop_requested()) {
                  stop_.request_stop();
              }
          }) {}
    // This is the token handed to send; it stays unstopped until the limit passes.
    std::stop_token token() const { return stop_.get_token(); }

private:
    // stop_ is declared before thread_. It is therefore constructed before the thread can touch
    // it, and destroyed only after the thread has been joined.
    std::stop_source stop_;
    std::jthread thread_;
};

// Fills the buffer with deterministic bytes whose slices differ with their offset. i*7 alone would
// repeat every 256 bytes; the i/251 term shifts that cycle every 251 bytes. For example, i = 0
// gives 0, i = 1 gives 7, and i = 251 gives (1757 + 1) % 256 = 222. A range read from the wrong
// offset therefore fails the comparison.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    }
    return bytes;
}

// mkstemp replaces the XXXXXX in the array with a unique suffix, and the array is returned as the
// path; callers unlink it themselves. Failures are only EXPECTs, so the test carries on with
// whatever path results. Empty content gives an empty file, which the tests use as a download
// target.
std::string writeTempFile(const std::string& content) {
    char path[] = "/tmp/curl-session-test-XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    return path;
}

// ---------------------------------------------------------------------------------------------
// A bare HTTP/1.1 server on 127.0.0.1 that records every request it reads and answers through
// a handler. Plain HTTP, so that the bytes on the wire can be checked exactly.

struct RawRequest {
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
    int connection = 0;  // 1 for the first connection accepted, and so on
    int index = 0;       // 1 for the first request on its connection, and so on

    // Reuses HttpResponse's header lookup on a copy of the headers. The tests look up names in a
    // different case from how they were sent, for example "x-empty" for "X-Empty", and rely on
    // this lookup matching them.
    std::optional<std::string> header(std::string_view name) const {
        HttpResponse lookup;
        lookup.headers = headers;
        return lookup.header(name);
    }
    // Counts every header with this name, ignoring ASCII case, so a duplicated header shows up as
    // 2. The tests use it to check that Content-Type appears exactly once or not at all.
    int count(std::string_view name) const {
        int found = 0;
        for (const auto& [key, value] : headers) {
            found += strcasecmp(key.c_str(), std::string(name).c_str()) == 0;
        }
        return found;
    }
};

// Loops because send may accept fewer bytes than offered. MSG_NOSIGNAL makes a write to a closed
// connection fail with an error instead of raising SIGPIPE, which would kill the test process.
// Returns false on any error or zero-byte send.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The reason phrase is a fixed placeholder, Content-Length is taken from the body, and `extra`
// must be whole header lines, each ending in CRLF. For example, rawResponse(200, "ok") gives
// "HTTP/1.1 200 X\r\nContent-Length: 2\r\n\r\nok".
std::string rawResponse(int status, const std::string& body, const std::string& extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// One acceptor thread plus one thread per connection. All of them share the recorded requests, the
// open descriptors, the thread list and the connection count, all guarded by mutex_.
class RawServer {
public:
    // keepOpen makes the server read the next request on the same connection. close ends the
    // connection after the handler returns, whether or not the handler wrote an answer.
    enum class Reply { keepOpen, close };
    // Called with each complete request; writes the answer to `fd` itself.
    using Handler = std::function<Reply(const RawRequest&, int fd)>;
    // Called once the head of a request is read, before its body; true drops the connection
    // there and then.
    using HeadFilter = std::function<bool(const RawRequest&)>;

    // The receive buffer is set on the listening socket before listen, so that accepted
    // connections start with the small buffer. A small buffer makes a client's large upload block
    // early. The acceptor thread starts last, once listener_ and port_ are set.
    explicit RawServer(Handler handler, HeadFilter dropAfterHead = {}, int receiveBuffer = 0)
        : handler_(std::move(handler)), dropAfterHead_(std::move(dropAfterHead)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 16);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    // Order matters here. Shutting down the listener makes the blocked accept4 fail, so acceptLoop
    // returns. Joining the acceptor first guarantees no new connection thread is added. Shutting
    // down each open connection makes its recv return and its serve end. The threads are swapped
    // out under the lock but joined outside it, because finish() in those threads takes mutex_
    // too.
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) {
                ::shutdown(fd, SHUT_RDWR);
            }
            connections.swap(connections_);
        }
        for (auto& connection : connections) {
            connection.join();
        }
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy taken under the lock, so a test can read while connection threads are still
    // recording.
    std::vector<RawRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Counts every connection accepted so far, including connections that have already closed.
    int connections() {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

private:
    // accept4 fails once the listener is shut down (or on any error), which ends the loop. Each
    // connection gets the next 1-based number under the lock. Its descriptor goes into open_, so
    // the destructor can shut it down, and a thread is started to serve it.
    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::lock_guard lock(mutex_);
            const int number = ++accepted_;
            open_.push_back(fd);
            connections_.emplace_back([this, fd, number] { serve(fd, number); });
        }
    }

    // Parses HTTP/1.1 requests one after another from a single byte buffer. A request may span
    // several recv calls, and one recv may hold the end of one request and the start of the next,
    // so leftover bytes stay in the buffer between iterations. Bodies are read by Content-Length
    // only.
    void serve(int fd, int number) {
        std::string buffer;
        char chunk[65536];
        // Returns false when the client has closed the connection or recv fails. The caller then
        // ends the connection.
        auto fill = [&]() {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        };
        for (int index = 1;; ++index) {
            std::size_t end;
            // Waits for the blank line that ends the head. If the client closes first, the partial
            // request is never recorded.
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!fill()) {
                    return finish(fd);
                }
            }
            RawRequest request;
            request.connection = number;
            request.index = index;
            // The head view excludes the final CRLF CRLF.
            std::string_view head(buffer.data(), end);
            std::size_t lineEnd = head.find("\r\n");
            std::string_view requestLine = head.substr(0, lineEnd);
            // The method runs up to the first space, and the target lies between the first and the
            // last space. For example, "PUT /put HTTP/1.1" gives "PUT" and "/put".
            request.method = std::string(requestLine.substr(0, requestLine.find(' ')));
            const auto targetStart = requestLine.find(' ') + 1;
            request.target =
                std::string(requestLine.substr(targetStart, requestLine.rfind(' ') - targetStart));
            // lineEnd points at the CRLF before each header line. For the last line, next is npos,
            // so substr takes the rest of the head and the loop then stops. Leading spaces of the
            // value are trimmed, so "X-Empty:" is recorded with an empty value.
            while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
                const std::size_t next = head.find("\r\n", lineEnd + 2);
                std::string_view line = head.substr(lineEnd + 2, next - lineEnd - 2);
                const auto colon = line.find(':');
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') {
                    value.remove_prefix(1);
                }
                request.headers.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(value));
                lineEnd = next;
            }
            // Drops the head and its four-byte terminator, leaving any body bytes already received
            // at the front of the buffer.
            buffer.erase(0, end + 4);
            // A dropped request is recorded with an empty body, then the connection closes without
            // reading the body or answering. This models a server that hangs up while an upload is
            // still going.
            if (dropAfterHead_ && dropAfterHead_(request)) {
                record(request);
                return finish(fd);
            }
            // A request without Content-Length is taken to have an empty body.
            const std::size_t length = std::stoull(request.header("Content-Length").value_or("0"));
            // Sends the interim 100 Continue whenever any Expect header is present, whatever its
            // value. A client waiting for it therefore sends its body at once.
            if (request.header("Expect")) {
                writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            // If the client closes before the whole body has arrived, the request is dropped
            // unrecorded.
            while (buffer.size() < length) {
                if (!fill()) {
                    return finish(fd);
                }
            }
            // Bytes beyond this body stay in the buffer as the beginning of the next request on
            // the connection.
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            // The request is recorded before the handler runs, so a test sees it even when the
            // handler closes without answering.
            record(request);
            if (handler_(request, fd) == Reply::close) {
                return finish(fd);
            }
        }
    }

    void record(const RawRequest& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    // The descriptor is removed from open_ under the lock before it is closed. The destructor
    // therefore never shuts down a descriptor number that was already closed and possibly reused.
    void finish(int fd) {
        std::lock_guard lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    // Called concurrently from every connection thread, so any state it captures must be guarded
    // by the caller, as the rate-limit test does with its own mutex.
    Handler handler_;
    HeadFilter dropAfterHead_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::vector<RawRequest> requests_;
    int accepted_ = 0;
};

// A 204 carries no body, so no Content-Length is needed. The connection is kept open so the next
// request can reuse it.
RawServer::Reply answer204(const RawRequest&, int fd) {
    writeAll(fd, "HTTP/1.1 204 No Content\r\n\r\n");
    return RawServer::Reply::keepOpen;
}

// The default path is "/thing". Headers are sent exactly as given, with nothing signed.
HttpRequest rawRequest(const RawServer& server, const std::string& method,
                       const std::string& path = "/thing", HeaderList headers = {}) {
    HttpRequest request;
    request.method = method;
    request.url = server.url(path);
    request.headers = std::move(headers);
    return request;
}

// A session with no redirection and no extra CA, for the raw server.
std::unique_ptr<CurlSession> plainSession() {
    // Unlike peerSession, the options are built empty rather than read from the environment. Peer
    // settings exported by earlier tests in the process therefore have no effect on requests to
    // 127.0.0.1.
    return std::make_unique<CurlSession>(ProxyMode::direct, CurlSession::Options{});
}

class CurlSessionPeerTest : public ::testing::Test {
protected:
    // Clears armed faults and resets the counters, so every count a test checks starts at zero and
    // no leftover fault fires. TearDown clears the faults again, in case a test armed one that
    // never triggered.
    void SetUp() override {
        peer();
        peerControl("DELETE", "/faults");
        peerControl("POST", "/stats/reset");
    }
    void TearDown() override { peerControl("DELETE", "/faults"); }

    // A bucket of this test run, made with a signed request.
    std::string makeBucket() {
        // Uses a throwaway session of its own, so tests that count connections reset the stats
        // after calling this.
        const std::string bucket = uniqueName("curl-session");
        std::string body;
        auto session = peerSession();
        const auto response = sendToMemory(*session, signedRequest("PUT", "/" + bucket), body);
        EXPECT_EQ(response.status, 200) << body;
        return bucket;
    }
};

// ---------------------------------------------------------------------------------------------
// Against the peer.

TEST_F(CurlSessionPeerTest, SequentialRequestsShareOneConnection) {
    // Three sequential requests on one session reach the peer over a single connection. This shows
    // that a 403 answer leaves the pooled connection usable.
    auto session = peerSession();
    for (int i = 0; i < 3; ++i) {
        std::string body;
        const auto response = sendToMemory(*session, unsignedRequest("GET", "/reuse"), body);
        // The unsigned request is refused, but the error document still arrives in full.
        EXPECT_EQ(response.status, 403);
        EXPECT_NE(body.find("<Error>"), std::string::npos) << body;
        // Asking in upper case for a header the peer sends shows that response header lookup
        // ignores case.
        EXPECT_TRUE(response.header("CONTENT-TYPE").has_value());
    }
    EXPECT_EQ(peerStat("requests"), 3);
    EXPECT_EQ(peerConnections(), 1);
}

// Each thread is joined before the next one starts, so the three requests never overlap. A single
// connection shows the pool hands the same connection across threads.
TEST_F(CurlSessionPeerTest, ThreadsShareTheConnectionPool) {
    auto session = peerSession();
    for (int i = 0; i < 3; ++i) {
        std::thread([&] {
            std::string body;
            EXPECT_EQ(sendToMemory(*session, unsignedRequest("GET", "/threads"), body).status, 403);
        }).join();
    }
    EXPECT_EQ(peerConnections(), 1);

    // Many requests at once: all complete, with no more connections than requests in flight.
    peerControl("POST", "/stats/reset");
    std::vector<std::thread> workers;
    std::atomic<int> answered{0};
    // 4 workers × 10 requests gives 40 requests. At most four are in flight at once, which is why
    // at most four connections are allowed.
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                std::string body;
                if (sendToMemory(*session, unsignedRequest("GET", "/parallel"), body).status ==
                    403) {
                    ++answered;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(answered.load(), 40);
    EXPECT_EQ(peerStat("requests"), 40);
    EXPECT_LE(peerConnections(), 4);
}

TEST_F(CurlSessionPeerTest, PooledConnectionClosedByTheServerIsReplacedTransparently) {
    const std::string bucket = makeBucket();
    // A 100 000-byte file provides the 60 000-byte file range used below.
    const std::string content = patternBytes(100'000);
    const std::string path = writeTempFile(content);
    peerControl("POST", "/stats/reset");
    auto session = peerSession();
    std::string body;
    // The peer answers each warm-up and then closes the connection, unannounced, while it sits
    // idle in the pool; the upload that follows must not notice.
    auto warmUpAndDrop = [&](const std::string& key) {
        addFault("GET", "/" + bucket + "/warm-up", "dropIdle");
        EXPECT_EQ(sendToMemory(*session, signedRequest("GET", "/" + bucket + key), body).status,
                  404);
        std::this_thread::sleep_for(250ms);
    };

    const std::string memoryKey = "/" + bucket + "/memory";
    // The memory upload is signed with the real SHA-256 of its 30 000 bytes.
    const std::string memoryBytes = content.substr(0, 30'000);
    warmUpAndDrop("/warm-up-1");
    EXPECT_EQ(
        sendToMemory(*session, signedRequest("PUT", memoryKey, SigV4Signer::sha256Hex(memoryBytes)),
                     body, RequestBody::memory(memoryBytes))
            .status,
        200)
        << body;

    const std::string fileKey = "/" + bucket + "/file";
    // The file upload sends bytes 500 to 60 499 of the file under the unsigned-payload hash.
    warmUpAndDrop("/warm-up-2");
    EXPECT_EQ(sendToMemory(*session, signedRequest("PUT", fileKey), body,
                           RequestBody::file(path, 500, 60'000))
                  .status,
              200)
        << body;
    // One connection to begin with and one more after each drop: both faults fired.
    EXPECT_EQ(peerConnections(), 3);

    // Both objects are read back on the same session, to prove the requests resent over fresh
    // connections stored exactly the bytes given.
    std::string stored;
    ASSERT_EQ(sendToMemory(*session, signedRequest("GET", memoryKey), stored).status, 200);
    EXPECT_TRUE(stored == memoryBytes);
    stored.clear();
    ASSERT_EQ(sendToMemory(*session, signedRequest("GET", fileKey), stored).status, 200);
    EXPECT_TRUE(stored == content.substr(500, 60'000));
    ::unlink(path.c_str());
}

TEST_F(CurlSessionPeerTest, StopEndsAStalledRequestPromptly) {
    auto session = peerSession();
    addFault("GET", "/stalled/", "stall");
    std::stop_source stop;
    Clock::time_point stoppedAt;
    // The stopper records the time just before requesting the stop. The send must then throw
    // CancelledError within 400 ms. stoppedAt is only read after join, which orders the two
    // threads' accesses.
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stoppedAt = Clock::now();
        stop.request_stop();
    });
    std::string body;
    HttpRequest request = signedRequest("GET", "/stalled/key");
    request.idleTimeout = 5s;  // ends the test should the stop go unheard
    EXPECT_THROW(sendToMemory(*session, request, body, RequestBody::none(), stop.get_token()),
                 CancelledError);
    const auto returnedAt = Clock::now();
    stopper.join();
    EXPECT_LT(returnedAt - stoppedAt, 400ms);

    // The session is still fine afterwards.
    EXPECT_EQ(sendToMemory(*session, unsignedRequest("GET", "/after-stop"), body).status, 403);
}

// A token stopped before the call must make send throw before any connection is opened. The peer's
// counters, reset in SetUp, stay at zero.
TEST_F(CurlSessionPeerTest, StopRequestedBeforeTheCallSendsNothing) {
    auto session = peerSession();
    std::stop_source stop;
    stop.request_stop();
    std::string body;
    EXPECT_THROW(sendToMemory(*session, unsignedRequest("GET", "/never"), body, RequestBody::none(),
                              stop.get_token()),
                 CancelledError);
    EXPECT_EQ(peerStat("requests"), 0);
    EXPECT_EQ(peerConnections(), 0);
}

TEST_F(CurlSessionPeerTest, InactivityEndsTheRequestWithATimeOut) {
    auto session = peerSession();
    addFault("GET", "/silent/", "stall");
    HttpRequest request = signedRequest("GET", "/silent/key");
    request.idleTimeout = 1s;
    // The Deadline only turns a hang into a CancelledError, which the second catch reports as a
    // failure. The 5 s bound shows the 1 s idle limit ended the request.
    Deadline deadline(10s);  // should the time-out never come
    const auto start = Clock::now();
    try {
        std::string body;
        sendToMemory(*session, request, body, RequestBody::none(), deadline.token());
        FAIL() << "a silent server must not yield a response";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(error.kind(), TransportFailure::timedOut);
        EXPECT_EQ(error.timeLimit(), 1s);  // the idle time-out, for "did not answer in 1 s"
        EXPECT_FALSE(error.text().empty());
    } catch (const CancelledError&) {
        FAIL() << "the idle time-out never ended the request";
    }
    EXPECT_LT(Clock::now() - start, 5s);
}

// Only the total limit is lowered. The error must report 2 s, the limit that was actually reached.
TEST_F(CurlSessionPeerTest, TotalTimeOutEndsARequestThatWouldOtherwiseWait) {
    auto session = peerSession();
    addFault("GET", "/silent/", "stall");
    HttpRequest request = signedRequest("GET", "/silent/key");
    request.totalTimeout = 2s;  // the idle time-out stays at its 60 s
    Deadline deadline(10s);
    const auto start = Clock::now();
    try {
        std::string body;
        sendToMemory(*session, request, body, RequestBody::none(), deadline.token());
        FAIL() << "a silent server must not yield a response";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(error.timeLimit(), 2s);  // the limit reached, not the idle 60 s
    } catch (const CancelledError&) {
        FAIL() << "the total time-out never ended the request";
    }
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(CurlSessionPeerTest, FileBodySendsExactlyTheRequestedRange) {
    const std::string bucket = makeBucket();
    // A 300 000-byte file, from which a middle range and a tail are uploaded.
    const std::string content = patternBytes(300'000);
    const std::string path = writeTempFile(content);
    auto session = peerSession();
    std::string body;

    TransferCounters upload;
    const std::string middle = "/" + bucket + "/middle";
    // Offset 1000, length 200 000. The counters must show exactly 200 000 bytes sent, not the file
    // size.
    ASSERT_EQ(sendToMemory(*session, signedRequest("PUT", middle), body,
                           RequestBody::file(path, 1000, 200'000), {}, &upload)
                  .status,
              200)
        << body;
    EXPECT_EQ(upload.sent.load(), 200'000);

    // With only an offset, the range runs from 250 000 to the end of the file, that is 50 000
    // bytes, as the read-back below checks.
    const std::string tail = "/" + bucket + "/tail";
    ASSERT_EQ(
        sendToMemory(*session, signedRequest("PUT", tail), body, RequestBody::file(path, 250'000))
            .status,
        200);

    // Read back, once into memory and once into a file descriptor.
    std::string stored;
    // Both the received count and the expected count must equal the stored 200 000 bytes.
    TransferCounters download;
    ASSERT_EQ(sendToMemory(*session, signedRequest("GET", middle), stored, RequestBody::none(), {},
                           &download)
                  .status,
              200);
    EXPECT_TRUE(stored == content.substr(1000, 200'000));
    EXPECT_EQ(download.received.load(), 200'000);
    EXPECT_EQ(download.expected.load(), 200'000);

    // An empty temporary file is reopened write-only and truncated. The body then reaches it
    // through the descriptor sink, with send called directly, using the default stop token and no
    // counters.
    const std::string copy = writeTempFile("");
    int fd = ::open(copy.c_str(), O_WRONLY | O_TRUNC);
    ResponseSink sink;
    sink.fd = fd;
    ASSERT_EQ(session->send(signedRequest("GET", tail), RequestBody::none(), sink).status, 200);
    ::close(fd);
    std::ifstream in(copy, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(written == content.substr(250'000));
    ::unlink(copy.c_str());
    ::unlink(path.c_str());
}

TEST_F(CurlSessionPeerTest, UntrustedCertificateFailsVerification) {
    CurlSession::Options options = peerOptions();
    // With no extra CA, the peer's certificate must fail verification with curl's verification
    // error, showing it is checked rather than accepted.
    options.caFile.clear();
    CurlSession session(ProxyMode::direct, options);
    try {
        std::string body;
        sendToMemory(session, unsignedRequest("GET", "/untrusted"), body);
        FAIL() << "a certificate from an unknown CA must be refused";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_FALSE(error.text().empty());
    }
}

TEST_F(CurlSessionPeerTest, ExtraCABundleIsTrustedWithEveryCertificateInIt) {
    // The peer's CA last, behind a bundle of unrelated CAs.
    CurlSession::Options options = peerOptions();
    // Reads the system CA bundle from this path. The ASSERT fails the test where the file is
    // absent.
    std::ifstream system("/etc/ssl/certs/ca-certificates.crt");
    std::ifstream peerCA(options.caFile);
    ASSERT_TRUE(system && peerCA);
    std::string bundle((std::istreambuf_iterator<char>(system)), {});
    // The newline keeps the last certificate of the system bundle and the peer's first certificate
    // from running together.
    bundle += "\n";
    bundle.append(std::istreambuf_iterator<char>(peerCA), {});
    options.caFile = writeTempFile(bundle);
    CurlSession session(ProxyMode::direct, options);
    std::string body;
    // Reaching the peer (403) shows that a CA placed after many others in the bundle is still
    // trusted.
    EXPECT_EQ(sendToMemory(session, unsignedRequest("GET", "/bundle"), body).status, 403);
    ::unlink(options.caFile.c_str());
}

TEST_F(CurlSessionPeerTest, DirectModeIgnoresTheProxyEnvironment) {
    // The refusing port stands in for a proxy that is down. The proxy variables are set in both
    // cases, and both no-proxy variables are cleared so that nothing exempts the host. ScopedEnv
    // destructors restore everything in reverse order.
    RefusingPort proxy;
    const std::string proxyURL = "http://127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv httpsProxy("https_proxy", proxyURL.c_str());
    ScopedEnv upperHttpsProxy("HTTPS_PROXY", proxyURL.c_str());
    ScopedEnv allProxy("all_proxy", proxyURL.c_str());
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv upperNoProxy("NO_PROXY", nullptr);

    auto direct = peerSession(ProxyMode::direct);
    std::string body;
    EXPECT_EQ(sendToMemory(*direct, unsignedRequest("GET", "/direct"), body).status, 403);

    // The system mode goes through the (dead) proxy.
    auto system = peerSession(ProxyMode::systemProxy);
    try {
        sendToMemory(*system, unsignedRequest("GET", "/proxied"), body);
        FAIL() << "the request must have tried the proxy";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_COULDNT_CONNECT) << error.text();
    }
}

TEST_F(CurlSessionPeerTest, DestroyedSessionFailsThePendingRequest) {
    peer();
    // Allocated with new so the test decides when the session is destroyed, which happens on
    // another thread while the sender is blocked.
    auto* session = new CurlSession(ProxyMode::direct);
    addFault("GET", "/abandoned/", "stall");
    // Shared with the threads, which outlive this test should it fail by hanging.
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto destroyed = std::make_shared<std::promise<void>>();
    auto result = outcome->get_future();
    auto destruction = destroyed->get_future();
    std::thread sender([session, outcome] {
        try {
            std::string body;
            sendToMemory(*session, signedRequest("GET", "/abandoned/key"), body);
            outcome->set_value("response");
        } catch (const TransportError&) {
            outcome->set_value("transport error");
        } catch (const CancelledError&) {
            outcome->set_value("cancelled");
        }
    });
    // 300 ms gives the sender time to enter send and block on the stalled request.
    std::this_thread::sleep_for(300ms);
    // Destroyed while the sender still waits inside send(); on a thread of its own, so that a
    // hang shows as a failure.
    std::thread destroyer([session, destroyed] {
        delete session;
        destroyed->set_value();
    });
    // Destruction gets 2 s and the outcome a further 1 s. If either misses, both threads are
    // detached so the test process is not stuck in a join, and the test fails.
    const bool finished = destruction.wait_for(2s) == std::future_status::ready &&
                          result.wait_for(1s) == std::future_status::ready;
    if (!finished) {
        destroyer.detach();
        sender.detach();
        FAIL() << "destroying the session hung";
    }
    destroyer.join();
    sender.join();
    // Any error outcome passes; only a normal response means the pending request survived its
    // session.
    EXPECT_NE(result.get(), "response");
}

TEST(CurlSessionTest, ConnectionRefusedIsATransportErrorWithCurlsCode) {
    RefusingPort port;
    CurlSession::Options options;
    // The empty first two fields, as in curl's connect-to syntax, match any host and port.
    // Requests for the production host are therefore sent to the refusing port on 127.0.0.1.
    options.connectTo = "::127.0.0.1:" + std::to_string(port.port());
    CurlSession session(ProxyMode::direct, options);
    try {
        std::string body;
        sendToMemory(session, unsignedRequest("GET", "/refused"), body);
        FAIL() << "nothing listens there";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_COULDNT_CONNECT);
        // The errno from the failed connect is kept alongside curl's code and the error kind.
        EXPECT_EQ(error.systemError(), ECONNREFUSED);
        EXPECT_EQ(error.kind(), TransportFailure::connectionRefused);
        EXPECT_FALSE(error.text().empty());
    }
}

TEST(CurlSessionTest, SharedSessionsAreOnePerMode) {
    // sharedSession returns the same object on repeated calls for one mode, and a different object
    // for each mode.
    EXPECT_EQ(sharedSession(ProxyMode::direct).get(), sharedSession(ProxyMode::direct).get());
    EXPECT_EQ(sharedSession(ProxyMode::systemProxy).get(),
              sharedSession(ProxyMode::systemProxy).get());
    EXPECT_NE(sharedSession(ProxyMode::direct).get(), sharedSession(ProxyMode::systemProxy).get());
}

// ---------------------------------------------------------------------------------------------
// Against the raw server.

TEST(CurlSessionWireTest, BodiesGoWithContentLengthAndHeadersAsGiven) {
    RawServer server(answer204);
    auto session = plainSession();
    std::string ignored;
    const std::string content = patternBytes(70'000);
    const std::string path = writeTempFile(content);

    // The header with an empty value must go out as a header with an empty value, not be dropped.
    sendToMemory(*session,
                 rawRequest(server, "PUT", "/put", {{"x-amz-meta-b", "2"}, {"X-Empty", ""}}),
                 ignored, RequestBody::memory("hello world"));
    // Bytes 10 to 65 009 of the 70 000-byte file.
    sendToMemory(*session, rawRequest(server, "PUT", "/file"), ignored,
                 RequestBody::file(path, 10, 65'000));
    sendToMemory(*session, rawRequest(server, "POST", "/post"), ignored,
                 RequestBody::memory("<Delete/>"));
    sendToMemory(*session,
                 rawRequest(server, "POST", "/typed", {{"Content-Type", "application/xml"}}),
                 ignored, RequestBody::memory("<x/>"));
    sendToMemory(*session, rawRequest(server, "POST", "/uploads?uploads"), ignored);
    sendToMemory(*session, rawRequest(server, "PUT", "/empty"), ignored);
    sendToMemory(*session, rawRequest(server, "DELETE", "/gone"), ignored);
    sendToMemory(*session, rawRequest(server, "PATCH", "/patch"), ignored,
                 RequestBody::memory("abc"));
    ::unlink(path.c_str());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 8u);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Transfer-Encoding")) << request.target;
        // POST and PATCH go on a connection of their own (they must never be sent twice);
        // the others reuse the pooled ones.
        if (request.method == "POST" || request.method == "PATCH") {
            EXPECT_EQ(request.index, 1) << request.target;
        }
    }
    // The second request, a PUT, reuses the first connection.
    EXPECT_EQ(requests[1].connection, 1);
    // Requests 0, 1, 5 and 6 (PUT, PUT, PUT, DELETE) share connection 1. Each of the four POST and
    // PATCH requests (2, 3, 4, 7) opens its own, which gives 1 + 4 = 5.
    EXPECT_EQ(server.connections(), 5);

    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].header("Content-Length"), "11");
    EXPECT_EQ(requests[0].body, "hello world");
    EXPECT_EQ(requests[0].header("x-amz-meta-b"), "2");
    EXPECT_EQ(requests[0].header("x-empty"), "");
    // No Content-Type is added when the caller gives none.
    EXPECT_FALSE(requests[0].header("Content-Type"));

    EXPECT_EQ(requests[1].header("Content-Length"), "65000");
    EXPECT_TRUE(requests[1].body == content.substr(10, 65'000));

    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].body, "<Delete/>");
    EXPECT_EQ(requests[2].header("Content-Length"), "9");
    // A POST body with no type given must carry no Content-Type, not even a default form type.
    EXPECT_EQ(requests[2].count("Content-Type"), 0);

    // A caller-supplied Content-Type appears exactly once, with the caller's value.
    EXPECT_EQ(requests[3].count("Content-Type"), 1);
    EXPECT_EQ(requests[3].header("content-type"), "application/xml");

    EXPECT_EQ(requests[4].method, "POST");
    EXPECT_EQ(requests[4].target, "/uploads?uploads");
    // A POST with no body goes out with Content-Length: 0.
    EXPECT_EQ(requests[4].header("Content-Length"), "0");
    EXPECT_EQ(requests[4].count("Content-Type"), 0);

    EXPECT_EQ(requests[5].method, "PUT");
    EXPECT_EQ(requests[5].header("Content-Length"), "0");

    EXPECT_EQ(requests[6].method, "DELETE");
    EXPECT_EQ(requests[6].body, "");

    EXPECT_EQ(requests[7].method, "PATCH");
    EXPECT_EQ(requests[7].body, "abc");
    EXPECT_EQ(requests[7].header("Content-Length"), "3");
}

TEST(CurlSessionWireTest, DotSegmentsInThePathAreSentAsTheyAre) {
    RawServer server(answer204);
    auto session = plainSession();
    std::string ignored;
    // The path must not be normalised, so keys containing "." or ".." segments reach the server
    // unchanged.
    sendToMemory(*session, rawRequest(server, "GET", "/bucket/a/../b/./c"), ignored);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/bucket/a/../b/./c");
}

TEST(CurlSessionWireTest, OnlyTheFinalResponsesHeadersAreKept) {
    // The handler sends an interim 100 response with a header of its own, then a 404 with a body.
    // Only the final response's headers may reach HttpResponse.
    RawServer server([](const RawRequest&, int fd) {
        writeAll(fd, "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n" +
                         rawResponse(404, "nope!", "X-Final: yes\r\n"));
        return RawServer::Reply::keepOpen;
    });
    auto session = plainSession();
    std::string body;
    const auto response =
        sendToMemory(*session, rawRequest(server, "PUT"), body, RequestBody::memory("data"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.header("x-final"), "yes");
    EXPECT_FALSE(response.header("X-Interim"));
    // The body of an error status still reaches the sink.
    EXPECT_EQ(body, "nope!");
}

TEST(CurlSessionWireTest, HeadDoesNotWaitForTheAnnouncedBody) {
    RawServer server([](const RawRequest&, int fd) {
        // A HEAD answer announces 1234 bytes but sends none. If the session waited for them, the 2
        // s idle limit would end the request with a time-out.
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nETag: \"e\"\r\n\r\n");
        return RawServer::Reply::keepOpen;
    });
    auto session = plainSession();
    std::string body;
    HttpRequest request = rawRequest(server, "HEAD");
    request.idleTimeout = 2s;
    const auto response = sendToMemory(*session, request, body);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("etag"), "\"e\"");
    EXPECT_EQ(response.header("Content-Length"), "1234");
    EXPECT_TRUE(body.empty());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
}

TEST(CurlSessionWireTest, SlowButSteadyTransferOutlivesTheIdleTimeOut) {
    // Eight bytes, each sent after 300 ms, take 2.4 s in total. Every gap is shorter than the 1 s
    // idle limit, so the limit counts silence, not total duration.
    RawServer server([](const RawRequest&, int fd) {
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
        for (char c : std::string("12345678")) {
            std::this_thread::sleep_for(300ms);
            writeAll(fd, std::string(1, c));
        }
        return RawServer::Reply::keepOpen;
    });
    auto session = plainSession();
    HttpRequest request = rawRequest(server, "GET");
    request.idleTimeout = 1s;  // the whole answer takes 2.4 s
    std::string body;
    EXPECT_EQ(sendToMemory(*session, request, body).status, 200);
    EXPECT_EQ(body, "12345678");
}

TEST(CurlSessionWireTest, DroppedPooledConnectionIsRetriedWithTheBodyRewound) {
    // The server reads each request on a reused connection in full and then hangs up without
    // answering, as a server does that closes an idle connection just as a request arrives.
    RawServer server([](const RawRequest& request, int fd) {
        // The warm-up GET leaves connection 1 pooled. The PUT then arrives on it, is read in full,
        // and the connection is closed without an answer.
        if (request.target == "/drop" && request.connection == 1) {
            return RawServer::Reply::close;
        }
        writeAll(fd, rawResponse(200, "ok"));
        return RawServer::Reply::keepOpen;
    });
    const std::string content = patternBytes(20'000);
    const std::string path = writeTempFile(content);
    auto session = plainSession();
    std::string body;
    ASSERT_EQ(sendToMemory(*session, rawRequest(server, "GET", "/warm-up"), body).status, 200);
    body.clear();
    EXPECT_EQ(sendToMemory(*session, rawRequest(server, "PUT", "/drop"), body,
                           RequestBody::file(path, 100, 15'000))
                  .status,
              200);
    EXPECT_EQ(body, "ok");
    ::unlink(path.c_str());

    // Three requests are expected: the warm-up, the dropped PUT, and the retry on a second
    // connection. The retry's body must be the same file range, read again from its start.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, 1);
    EXPECT_EQ(requests[2].connection, 2);
    EXPECT_TRUE(requests[2].body == content.substr(100, 15'000));
}

TEST(CurlSessionWireTest, ConnectionDroppedWhileTheBodyGoesUpIsRetried) {
    // The server hangs up right after the head of a request on a reused connection, with a tiny
    // receive window, so that the failure tends to show while the body is still being written
    // (where curl does not retry by itself) rather than while waiting for the answer.
    RawServer server(
        [](const RawRequest&, int fd) {
            writeAll(fd, rawResponse(200, "ok"));
            return RawServer::Reply::keepOpen;
        },
        [](const RawRequest& head) { return head.target == "/drop" && head.index > 1; }, 4096);
    const std::string content = patternBytes(900'000);
    auto session = plainSession();
    constexpr int kRounds = 5;  // the side the failure shows on is up to timing
    for (int round = 0; round < kRounds; ++round) {
        std::string body;
        ASSERT_EQ(sendToMemory(*session, rawRequest(server, "GET", "/warm-up"), body).status, 200);
        ASSERT_EQ(sendToMemory(*session, rawRequest(server, "PUT", "/drop"), body,
                               RequestBody::memory(content))
                      .status,
                  200)
            << "round " << round;
    }
    int dropped = 0;
    int stored = 0;
    // Each dropped attempt had index above 1, and each stored one index 1. Every stored body must
    // equal the full content.
    for (const auto& request : server.requests()) {
        if (request.target != "/drop") {
            continue;
        }
        if (request.index > 1) {
            ++dropped;
        } else {
            ++stored;
            EXPECT_TRUE(request.body == content);
        }
    }
    EXPECT_EQ(dropped, kRounds);
    EXPECT_EQ(stored, kRounds);
    // One connection to begin with, plus one new connection per round for its retry: 5 + 1 = 6.
    EXPECT_EQ(server.connections(), kRounds + 1);
}

TEST(CurlSessionWireTest, PostIsNeverSentTwice) {
    // The server hangs up on every POST /once right after its head, so the POST fails wherever
    // the failure shows: while its body goes up (large body, tiny receive window) or while it
    // waits for the answer (small body), the two places where a request on a reused connection
    // would otherwise be sent again.
    RawServer server(
        answer204, [](const RawRequest& head) { return head.target == "/once"; }, 4096);
    auto session = plainSession();
    for (const std::size_t size : {std::size_t{10}, std::size_t{900'000}}) {
        SCOPED_TRACE(size);
        const std::string content = patternBytes(size);
        std::string body;
        ASSERT_EQ(sendToMemory(*session, rawRequest(server, "GET", "/warm-up"), body).status, 204);
        // Marks where this size's records start, so only its own /once attempts are counted.
        const std::size_t before = server.requests().size();
        EXPECT_THROW(sendToMemory(*session, rawRequest(server, "POST", "/once"), body,
                                  RequestBody::memory(content)),
                     TransportError);
        const auto requests = server.requests();
        EXPECT_EQ(
            std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                          [](const RawRequest& request) { return request.target == "/once"; }),
            1);
    }
}

TEST(CurlSessionWireTest, CountersFollowBothDirections) {
    const std::string content = patternBytes(150'000);
    // The handler answers a PUT with an empty body and a GET with the 150 000-byte content, so
    // each direction moves exactly that many bytes.
    RawServer server([&](const RawRequest& request, int fd) {
        writeAll(fd, rawResponse(200, request.method == "GET" ? content : ""));
        return RawServer::Reply::keepOpen;
    });
    auto session = plainSession();
    std::string body;
    TransferCounters up;
    sendToMemory(*session, rawRequest(server, "PUT"), body, RequestBody::memory(content), {}, &up);
    EXPECT_EQ(up.sent.load(), 150'000);
    TransferCounters down;
    sendToMemory(*session, rawRequest(server, "GET"), body, RequestBody::none(), {}, &down);
    EXPECT_EQ(down.received.load(), 150'000);
    EXPECT_EQ(down.expected.load(), 150'000);
    EXPECT_TRUE(body == content);
}

TEST(CurlSessionWireTest, SinkWriteFailureIsATransportError) {
    RawServer server([](const RawRequest&, int fd) {
        writeAll(fd, rawResponse(200, "some bytes"));
        return RawServer::Reply::keepOpen;
    });
    auto session = plainSession();
    ResponseSink sink;
    // /dev/null opened read-only makes every write fail with EBADF. The error text must carry that
    // system message.
    sink.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // not writable
    try {
        session->send(rawRequest(server, "GET"), RequestBody::none(), sink);
        FAIL() << "the body cannot be written";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_WRITE_ERROR);
        EXPECT_NE(error.text().find(std::strerror(EBADF)), std::string::npos) << error.text();
    }
    ::close(sink.fd);

    // A pipe nobody reads any more fails the same way, without a SIGPIPE for the process.
    int ends[2];
    // With the read end closed, writes to the pipe fail with EPIPE. The test process surviving
    // shows the write raised no SIGPIPE.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    sink.fd = ends[1];
    try {
        session->send(rawRequest(server, "GET"), RequestBody::none(), sink);
        FAIL() << "the pipe has no reader";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_WRITE_ERROR);
        EXPECT_NE(error.text().find(std::strerror(EPIPE)), std::string::npos) << error.text();
    }
    ::close(ends[1]);
}

TEST(CurlSessionWireTest, SinkTakesNoMoreOfAnAnswerThanTheRangeAsked) {
    // "/STATUS": an answer of that status with a 3 MB body.
    const std::string content = patternBytes(3'000'000);
    // The status is parsed from the target, so "/206" gets a 206 answer carrying the 3 000
    // 000-byte body.
    RawServer server([&](const RawRequest& request, int fd) {
        writeAll(fd, rawResponse(std::stoi(request.target.substr(1)), content));
        return RawServer::Reply::keepOpen;
    });
    auto session = plainSession();
    struct Case {
        int status;
        std::int64_t limit;
        bool partialOnly;
        std::size_t taken;
        bool cut;
    };
    // Each case lists status, limit, partialOnly, bytes taken and whether the response is cut. A
    // 206 is cut at the limit. A 200 with partialOnly set is refused entirely. A 200 with
    // partialOnly clear is taken whole despite the limit. A 404 is cut at the limit too. A limit
    // of -1 takes everything.
    for (const Case& c : std::vector<Case>{
             {206, 1000, true, 1000, true},             // more than the range asked
             {206, 3'000'000, true, 3'000'000, false},  // exactly the range
             {200, 1000, true, 0, true},                // the whole object where a range was asked
             {200, 1000, false, 3'000'000, false},      // ... which the first request takes in full
             {404, 1000, true, 1000, true},             // an error document is limited too
             {206, -1, true, 3'000'000, false},         // no limit
         }) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.limit << " " << c.partialOnly);
        // The temporary file is deleted at fclose. The same case is sent twice, once into the
        // file's descriptor and once into memory, and both runs must report the same status and
        // cut flag.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::string memory;
        for (bool toFile : {true, false}) {
            ResponseSink sink;
            sink.limit = c.limit;
            sink.partialOnly = c.partialOnly;
            if (toFile) {
                sink.fd = ::fileno(file);
            } else {
                sink.memory = &memory;
            }
            HttpResponse response =
                session->send(rawRequest(server, "GET", "/" + std::to_string(c.status)),
                              RequestBody::none(), sink);
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.cut, c.cut);
        }
        // The descriptor's end offset equals the bytes written, since the file started empty.
        EXPECT_EQ(static_cast<std::size_t>(::lseek(::fileno(file), 0, SEEK_END)), c.taken);
        EXPECT_EQ(memory.size(), c.taken);
        EXPECT_TRUE(memory == content.substr(0, c.taken));
        std::fclose(file);
    }
    // The session goes on working after answers it cut short.
    std::string body;
    // A full 200 answer afterwards shows that cutting responses short left the session in working
    // order.
    EXPECT_EQ(sendToMemory(*session, rawRequest(server, "GET", "/200"), body).status, 200);
    EXPECT_TRUE(body == content);
}

TEST(CurlSessionWireTest, UnreadableFileBodyFailsBeforeSending) {
    RawServer server(answer204);
    auto session = plainSession();
    // The file holds 5 bytes, so the range at offset 2 with length 10 runs past its end. The error
    // must be curl's read error and name the path.
    const std::string path = writeTempFile("short");
    std::string body;
    try {
        sendToMemory(*session, rawRequest(server, "PUT"), body, RequestBody::file(path, 2, 10));
        FAIL() << "the range lies beyond the end of the file";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_READ_ERROR);
        EXPECT_NE(error.text().find(path), std::string::npos) << error.text();
    }
    ::unlink(path.c_str());
    try {
        sendToMemory(*session, rawRequest(server, "PUT"), body, RequestBody::file(path));
        FAIL() << "the file does not exist";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_READ_ERROR);
        EXPECT_NE(error.text().find(path), std::string::npos) << error.text();
    }
    // No connection was made in either case: both failures were found before anything was sent.
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace

// Both directions held back by the session's limits, then the limits lifted while the
// requests wait: they go on at once, and every byte arrives intact and in order.
TEST(CurlSessionWireTest, RateLimitsHoldBackAndLiftWhileRequestsRun) {
    const std::string content = patternBytes(2'000'000);
    std::string received;
    // The handler writes received on a connection thread, and the test reads it at the end; this
    // mutex orders the two.
    std::mutex receivedLock;
    RawServer server([&](const RawRequest& request, int fd) {
        if (request.method == "PUT") {
            std::lock_guard lock(receivedLock);
            received = request.body;
        }
        writeAll(fd, rawResponse(200, request.method == "GET" ? content : ""));
        return RawServer::Reply::keepOpen;
    });
    CurlSession::Options options;
    // limits is a shared_ptr, so changing the rates through options after the session is built
    // acts on the same RateLimits object the session was given.
    options.limits = std::make_shared<RateLimits>();
    options.limits->up.setRate(50'000);
    options.limits->down.setRate(50'000);
    CurlSession session(ProxyMode::direct, options);

    TransferCounters up, down;
    std::string downloaded;
    // The upload and the download run at the same time on one session, each with its own counters.
    auto upload = std::async(std::launch::async, [&] {
        std::string answer;
        return sendToMemory(session, rawRequest(server, "PUT"), answer,
                            RequestBody::memory(content), {}, &up)
            .status;
    });
    auto download = std::async(std::launch::async, [&] {
        return sendToMemory(session, rawRequest(server, "GET"), downloaded, RequestBody::none(), {},
                            &down)
            .status;
    });
    // At 50 kB/s the 2 MB would take 40 s each way.
    std::this_thread::sleep_for(500ms);
    // At 50 000 bytes per second, half a second moves about 25 000 bytes each way, far below the 1
    // 000 000 bound.
    EXPECT_LT(up.sent.load(), 1'000'000);
    EXPECT_LT(down.received.load(), 1'000'000);
    // A rate of 0 lifts the limit. The 20 s waits below require both held-back transfers to speed
    // up, where 40 s would otherwise remain.
    options.limits->up.setRate(0);
    options.limits->down.setRate(0);
    ASSERT_EQ(upload.wait_for(20s), std::future_status::ready) << "the upload stayed held back";
    ASSERT_EQ(download.wait_for(20s), std::future_status::ready) << "the download stayed held";
    EXPECT_EQ(upload.get(), 200);
    EXPECT_EQ(download.get(), 200);
    EXPECT_TRUE(downloaded == content);
    // The lock is taken before received is read, because a connection thread wrote it.
    std::lock_guard lock(receivedLock);
    EXPECT_TRUE(received == content);
}
