#include "interrupt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vandrel::cli {

namespace {

// Long enough for the abort of an open multipart upload, which gives up after 10 seconds.
constexpr auto kCleanupGrace = std::chrono::seconds(15);

std::stop_source& interruptSource() {
    static std::stop_source source;
    return source;
}

std::atomic<int> stoppingSignal{0};

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& windowChangeHandler() {
    static std::function<void()> handler;
    return handler;
}

[[noreturn]] void quitNow(const char* why) {
    // write(2) only: the other threads may hold stdio's locks.
    [[maybe_unused]] ssize_t written =
        ::write(STDERR_FILENO, why, std::char_traits<char>::length(why));
    ::_exit(interruptExitCode());
}

// A stop signal within this time of the first one is the same request: timeout(1) and some
// terminals send two at once, and the second must not cut the clean-up short.
constexpr auto kRepeatWindow = std::chrono::seconds(1);

void watchSignals(sigset_t set) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point first;
    int repeats = 0;  // stop signals after the first, outside the repeat window
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGWINCH) {
            std::lock_guard lock(handlerMutex());
            if (windowChangeHandler()) windowChangeHandler()();
            continue;
        }
        if (stoppingSignal.load() != 0) {
            if (Clock::now() - first < kRepeatWindow) continue;
            if (++repeats == 1) {
                const char* note =
                    "vandrel-cli: cleaning up (removing partial files, aborting uploads); "
                    "interrupt once more to quit without cleaning up\n";
                [[maybe_unused]] ssize_t written =
                    ::write(STDERR_FILENO, note, std::char_traits<char>::length(note));
                continue;
            }
            quitNow("vandrel-cli: interrupted again; quitting without cleaning up\n");
        }
        first = Clock::now();
        stoppingSignal = signal;
        interruptSource().request_stop();
        // Whatever does not watch the stop (a blocked system call) cannot keep the program
        // alive: after the grace period it ends regardless.
        std::thread([] {
            std::this_thread::sleep_for(kCleanupGrace);
            quitNow("vandrel-cli: cleaning up took too long; quitting\n");
        }).detach();
    }
}

// Installed before main() runs, so every thread started later inherits the blocked set.
[[maybe_unused]] const bool signalsInstalled = [] {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH})
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of stdout that goes away (`put ... | head -1`) must not end the program in the
    // middle of an upload: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread(watchSignals, set).detach();
    return true;
}();

}  // namespace

std::stop_token interruptToken() {
    return interruptSource().get_token();
}

bool interrupted() {
    return interruptSource().stop_requested();
}

int interruptExitCode() {
    int signal = stoppingSignal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}

void setWindowChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex());
    windowChangeHandler() = std::move(handler);
}

}  // namespace vandrel::cli
