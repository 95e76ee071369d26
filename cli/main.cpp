// vandrel-cli: the command-line twin of the Vandrel desktop client.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "accounts_command.hpp"
#include "cli_context.hpp"
#include "command_line.hpp"
#include "error_text.hpp"
#include "find_command.hpp"
#include "kestovar/r2_error.hpp"
#include "kestovar/rate_limiter.hpp"
#include "ls_command.hpp"
#include "object_commands.hpp"
#include "transfer_commands.hpp"

namespace {

int run(const vandrel::cli::Options& options) {
    using namespace vandrel::cli;
    const std::string& command = options.command;
    if (command == "ls") return runLs(options);
    if (command == "find") return runFind(options);
    if (command == "put") return runPut(options);
    if (command == "get") return runGet(options);
    if (command == "rm") return runRm(options);
    if (command == "mb") return runMb(options);
    if (command == "rb") return runRb(options);
    if (command == "cp") return runCopy(options, false);
    if (command == "mv") return runCopy(options, true);
    if (command == "stat") return runStat(options);
    if (command == "presign") return runPresign(options);
    if (command == "accounts") return runAccounts(options);
    throw UsageError("Unknown command \"" + command + "\".");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vandrel::cli;
    using namespace kestovar;
    // glibc gives every thread that allocates an arena of its own, each holding on to what it
    // once needed: with a dozen listings or transfers in flight that is most of the peak
    // memory. Two arenas serve this little contention as fast. MALLOC_ARENA_MAX still wins.
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
    CommandLine commandLine;
    try {
        if (!commandLine.parse(argc, argv)) return 0;
        const Options& options = commandLine.options();
        sharedRateLimits()->up.setRate(options.limitUp);
        sharedRateLimits()->down.setRate(options.limitDown);
        // A command that finished its work despite a late stop says how it went; one that
        // was stopped throws CancelledError or returns interruptExitCode() itself.
        return run(options);
    } catch (const UsageError& e) {
        std::string command = commandLine.command();
        if (command == "help") command.clear();
        std::fprintf(stderr, "vandrel-cli: %s\nRun \"vandrel-cli %s--help\" for usage.\n", e.what(),
                     command.empty() ? "" : (command + " ").c_str());
        return 2;
    } catch (const CancelledError&) {
        std::fputs("vandrel-cli: cancelled\n", stderr);
        return interruptExitCode();
    } catch (...) {
        std::fprintf(stderr, "vandrel-cli: %s\n", errorText(std::current_exception()).c_str());
        if (interrupted()) return interruptExitCode();
    }
    return 1;
}
