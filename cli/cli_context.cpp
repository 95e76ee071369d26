/*
 * Turns the environment and parsed options into what commands need: credentials from the R2_*
 * variables, a bucket and key split from text, and an R2Client built from a stored account or from
 * those variables. recordUnfinished should follow makeClient, because it names the owner only when
 * the stored-account path left it empty. It then prunes entries older than a week from the shared
 * list of unfinished transfers. formatDate renders optional dates in fixed-width columns.
 */
#include "cli_context.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "accounts_command.hpp"
#include "kestovar/http_session.hpp"
#include "kestovar/unfinished_transfers.hpp"

namespace vandrel::cli {

using namespace kestovar;

namespace {

std::string requiredEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to the empty string is refused just like a missing one.
    if (!value || !*value) {
        throw UsageError(std::string(name) +
                         " is not set. Set R2_ACCOUNT_ID, R2_ACCESS_KEY_ID and "
                         "R2_SECRET_ACCESS_KEY (and optionally R2_JURISDICTION).");
    }
    return value;
}

}  // namespace

Location parseLocation(const std::string& text) {
    auto slash = text.find('/');
    if (slash == std::string::npos) return {text, ""};
    // Only the first slash splits, so "b/x/y/" gives ("b", "x/y/"); an empty text gives two empty
    // strings.
    return {text.substr(0, slash), text.substr(slash + 1)};
}

R2Credentials credentialsFromEnvironment() {
    R2Credentials credentials;
    credentials.accountID = requiredEnvironment("R2_ACCOUNT_ID");
    credentials.accessKeyID = requiredEnvironment("R2_ACCESS_KEY_ID");
    credentials.secretAccessKey = requiredEnvironment("R2_SECRET_ACCESS_KEY");
    const char* jurisdiction = std::getenv("R2_JURISDICTION");
    // When R2_JURISDICTION is unset or empty, the jurisdiction R2Credentials starts with is kept.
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
    // --account wins, and the R2_* variables are then not read at all.
    if (options.account) return storedAccountClient(options);
    // Like the desktop app, the CLI connects directly unless told to use the system proxy.
    bool systemProxy = options.useSystemProxy.value_or(false);
    // --part-size is in MiB, so the default 8 becomes 8,388,608 bytes.
    return R2Client(credentialsFromEnvironment(), R2Client::session(systemProxy),
                    TransferOptions(options.concurrency, options.partSizeMiB * 1'048'576));
}

void recordUnfinished(R2Client& client, const Options& options) {
    client.unfinished = std::make_shared<UnfinishedTransfers>(UnfinishedTransfers::defaultPath());
    // A stored account's client is already named by its UUID; one from the environment by
    // its endpoint.
    if (client.owner.empty()) client.owner = client.credentials.host();
    client.resume = !options.noResume;
    constexpr std::int64_t kWeek = 7 * 24 * 3600;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // An unreadable list holds nothing to clean up.
    try {
        client.abortStaleUploads(now - kWeek);
    } catch (...) {
    }
    // This has its own try, so a failure while aborting uploads still lets stale downloads be
    // discarded.
    try {
        R2Client::discardStaleDownloads(*client.unfinished, now - kWeek);
    } catch (...) {
    }
}

std::string formatDate(const std::optional<Date>& date, bool utc, bool withZone) {
    // 19 is the width of "YYYY-MM-DD HH:MM:SS", and 25 adds the six characters of " +hhmm".
    if (!date) return std::string(withZone ? 25 : 19, ' ');
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(*date));
    std::tm parts{};
    if (utc) {
        gmtime_r(&seconds, &parts);
    } else {
        // localtime_r need not read TZ itself, so tzset makes a changed TZ take effect.
        tzset();
        localtime_r(&seconds, &parts);
    }
    char buffer[64];
    std::strftime(buffer, sizeof buffer, withZone ? "%Y-%m-%d %H:%M:%S %z" : "%Y-%m-%d %H:%M:%S",
                  &parts);
    return buffer;
}

}  // namespace vandrel::cli
