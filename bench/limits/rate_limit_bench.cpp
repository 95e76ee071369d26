// Measures how closely the session's bandwidth limits hold: 1 and 8 requests in flight, each
// direction, against a loopback HTTP server that discards what it is sent and sends zeros.
//
//   rate_limit_bench [SECONDS] [LIMIT_BYTES_PER_SECOND]     (defaults 20 and 10000000)
//
// Prints one Markdown table row per run: the bytes moved over the window divided by its length.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "curl_session.hpp"
#include "kestovar/http_session.hpp"
#include "kestovar/rate_limiter.hpp"

namespace {

using namespace kestovar;
using Clock = std::chrono::steady_clock;

// Each request moves 8 MiB, 8,388,608 bytes. At the default limit of 10,000,000 bytes per second
// one request takes about 0.84 s, so a 20 s window holds roughly 24 per stream, and the bytes of
// the request still running at the end matter.
constexpr std::int64_t kBody = 8 * 1024 * 1024;

// One thread per connection: reads a request head, then either discards a PUT's body or
// answers a GET with kBody zeros. Enough HTTP/1.1 for curl, nothing more.
class SinkServer {
public:
    SinkServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        // The address was left with port 0, so bind took any free port; getsockname reads back
        // which one, for port().
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The accept loop runs detached for the life of the process and hands each connection to
        // its own detached thread; it ends only when accept4 fails.
        std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::thread([fd] { serve(fd); }).detach();
            }
        }).detach();
    }
    int port() const { return port_; }

private:
    static void serve(int fd) {
        std::string buffer;
        std::vector<char> chunk(256 * 1024);
        const std::string zeros(256 * 1024, '\0');
        // Loops over requests on one connection, so curl can reuse it; bytes past a head stay in
        // buffer for the next step.
        for (;;) {
            std::size_t end;
            // Reads until a whole head, ending in an empty line, is buffered; a closed or failed
            // socket ends the thread.
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (n <= 0) return (void)::close(fd);
                buffer.append(chunk.data(), static_cast<std::size_t>(n));
            }
            const std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            if (head.starts_with("PUT")) {
                const auto at = head.find("Content-Length: ");
                // The number is read right after the 16 characters of "Content-Length: ".
                std::int64_t left = std::atoll(head.c_str() + at + 16);
                // When curl waits for 100 Continue it sends no body until answered, so the answer
                // goes out before the body is read.
                if (head.find("Expect: 100-continue") != std::string::npos) {
                    const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
                    ::send(fd, go.data(), go.size(), MSG_NOSIGNAL);
                }
                // Body bytes that arrived with the head already count: with a length of 8,388,608
                // and 1,000 bytes buffered, 8,387,608 are still read.
                left -= static_cast<std::int64_t>(buffer.size());
                buffer.clear();
                while (left > 0) {
                    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                    if (n <= 0) return (void)::close(fd);
                    left -= n;
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            } else {
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                // Sends in chunks of at most 256 KiB, the size of zeros, so 32 sends at least;
                // send may take fewer bytes, so sent advances by what it returns.
                for (std::int64_t sent = 0; sent < kBody;) {
                    const auto n = ::send(fd, zeros.data(),
                                          std::min<std::int64_t>(zeros.size(), kBody - sent),
                                          MSG_NOSIGNAL);
                    if (n <= 0) return (void)::close(fd);
                    sent += n;
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
};

// Runs `streams` requests at a time for `seconds`; returns the bytes per second moved.
double measure(CurlSession& session, int port, bool upload, int streams, double seconds) {
    // One body shared by every upload thread; downloads send none.
    const std::string body(kBody, 'x');
    // Bytes of requests that completed; the counters hold the bytes of each thread's request in
    // progress.
    std::atomic<std::int64_t> finished{0};
    std::vector<TransferCounters> counters(static_cast<std::size_t>(streams));
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < streams; ++i) {
            threads.emplace_back([&, i](std::stop_token token) {
                HttpRequest request;
                request.method = upload ? "PUT" : "GET";
                request.url = "http://127.0.0.1:" + std::to_string(port) + "/bench";
                while (!stop) {
                    TransferCounters& c = counters[static_cast<std::size_t>(i)];
                    try {
                        session.send(request,
                                     upload ? RequestBody::memory(body) : RequestBody::none(),
                                     ResponseSink{}, token, &c);
                    } catch (...) {
                        return;  // stopped at the end of the window
                    }
                    // Moves the finished request's bytes from its counter into the total and
                    // zeroes the counter for the next request.
                    finished += upload ? c.sent.load() : c.received.load();
                    c.sent = 0;
                    c.received = 0;
                }
            });
        }
        std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
        // The total at the window's end is the finished requests plus what each running request
        // has moved so far, so a request cut off midway still counts.
        std::int64_t moved = finished.load();
        for (const TransferCounters& c : counters)
            moved += upload ? c.sent.load() : c.received.load();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        stop = true;
        for (std::jthread& thread : threads)
            thread.request_stop();
        // Leaving the block destroys the jthreads, which join their threads, so the function
        // returns only after every worker has stopped using body and counters.
        return static_cast<double>(moved) / elapsed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const std::int64_t limit = argc > 2 ? std::atoll(argv[2]) : 10'000'000;
    SinkServer server;
    CurlSession::Options options;
    options.limits = std::make_shared<RateLimits>();
    CurlSession session(ProxyMode::direct, options);
    std::printf("| direction | in flight | limit MB/s | measured MB/s | off by |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const bool upload : {true, false}) {
        for (const int streams : {1, 8}) {
            // Only the measured direction gets the limit; the other is set to 0.
            options.limits->up.setRate(upload ? limit : 0);
            options.limits->down.setRate(upload ? 0 : limit);
            const double rate = measure(session, server.port(), upload, streams, seconds);
            std::printf("| %s | %d | %.2f | %.2f | %+.2f %% |\n", upload ? "upload" : "download",
                        streams, static_cast<double>(limit) / 1e6, rate / 1e6,
                        (rate / static_cast<double>(limit) - 1) * 100);
            std::fflush(stdout);
        }
    }
    return 0;
}
