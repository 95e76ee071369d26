#include "cli_context.hpp"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "accounts_command.hpp"
#include "kestovar/http_session.hpp"

namespace vandrel::cli {

using namespace kestovar;

namespace {

std::stop_source& interruptSource() {
    static std::stop_source source;
    return source;
}

std::string requiredEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        throw UsageError(std::string(name) +
                         " is not set. Set R2_ACCOUNT_ID, R2_ACCESS_KEY_ID and "
                         "R2_SECRET_ACCESS_KEY (and optionally R2_JURISDICTION).");
    }
    return value;
}

// Turns SIGINT and SIGTERM into a stop request. The signals are blocked in every thread
// and collected by one thread with sigwait, so no work happens in a signal handler.
[[maybe_unused]] const bool signalsInstalled = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        sigwait(&set, &signal);
        interruptSource().request_stop();
    }).detach();
    return true;
}();

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--recursive" || arg == "-r") {
            options.recursive = true;
        } else if (arg == "--proxy") {
            if (i + 1 >= argc) throw UsageError("--proxy needs a value: system or direct");
            std::string value = argv[++i];
            if (value == "system") {
                options.useSystemProxy = true;
            } else if (value == "direct") {
                options.useSystemProxy = false;
            } else {
                throw UsageError("--proxy must be system or direct, not \"" + value + "\"");
            }
        } else if (arg == "--account") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                throw UsageError("--account needs the name or UUID of a stored account");
            }
            options.account = argv[++i];
        } else if (arg == "--part-size" || arg == "--concurrency" || arg == "--jobs" ||
                   arg == "--expires") {
            if (i + 1 >= argc) throw UsageError(arg + " needs a number");
            std::string value = argv[++i];
            char* end = nullptr;
            errno = 0;
            double number = std::strtod(value.c_str(), &end);
            if (errno != 0 || end == value.c_str() || *end != '\0' || !std::isfinite(number)) {
                throw UsageError(arg + " needs a number, not \"" + value + "\"");
            }
            if (arg == "--expires") {
                options.expires = number;
                continue;
            }
            if (number < 1 || number != std::floor(number) || number > 1'000'000) {
                throw UsageError(arg + " needs a whole number of at least 1");
            }
            if (arg == "--part-size") {
                if (number < 5) throw UsageError("--part-size must be at least 5 (MiB)");
                options.partSizeMiB = static_cast<long long>(number);
                options.partSizeGiven = true;
            } else if (arg == "--concurrency") {
                options.concurrency = static_cast<int>(number);
                options.concurrencyGiven = true;
            } else {
                options.jobs = static_cast<int>(number);
            }
        } else if (arg.starts_with("--") && arg.size() > 2) {
            throw UsageError("Unknown option " + arg);
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.arguments.push_back(arg);
        }
    }
    return options;
}

Location parseLocation(const std::string& text) {
    auto slash = text.find('/');
    if (slash == std::string::npos) return {text, ""};
    return {text.substr(0, slash), text.substr(slash + 1)};
}

R2Credentials credentialsFromEnvironment() {
    R2Credentials credentials;
    credentials.accountID = requiredEnvironment("R2_ACCOUNT_ID");
    credentials.accessKeyID = requiredEnvironment("R2_ACCESS_KEY_ID");
    credentials.secretAccessKey = requiredEnvironment("R2_SECRET_ACCESS_KEY");
    const char* jurisdiction = std::getenv("R2_JURISDICTION");
    if (jurisdiction && *jurisdiction) {
        auto parsed = jurisdictionFromRawValue(jurisdiction);
        if (!parsed) {
            throw UsageError("R2_JURISDICTION must be default, eu or fedramp, not \"" +
                             std::string(jurisdiction) + "\"");
        }
        credentials.jurisdiction = *parsed;
    }
    return credentials;
}

R2Client makeClient(const Options& options) {
    if (options.account) return storedAccountClient(options);
    // Like the desktop app, the CLI connects directly unless told to use the system proxy.
    bool systemProxy = options.useSystemProxy.value_or(false);
    return R2Client(credentialsFromEnvironment(), R2Client::session(systemProxy),
                    TransferOptions(options.concurrency, options.partSizeMiB * 1'048'576));
}

std::stop_token interruptToken() {
    return interruptSource().get_token();
}

bool interrupted() {
    return interruptSource().stop_requested();
}

std::string formatDate(const std::optional<Date>& date) {
    if (!date) return std::string(19, ' ');
    using namespace std::chrono;
    auto dayPoint = floor<days>(*date);
    year_month_day ymd{dayPoint};
    hh_mm_ss time{floor<seconds>(*date) - dayPoint};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

}  // namespace vandrel::cli
