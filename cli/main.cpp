// vandrel-cli: the command-line twin of the Vandrel desktop client.
#include <cstdio>
#include <cstring>

#include "cli_context.hpp"
#include "kestovar/r2_error.hpp"
#include "ls_command.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: vandrel-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  ls                        list the account's buckets\n"
    "  ls BUCKET[/PREFIX]        list one folder level (folders first, then objects)\n"
    "  ls -r BUCKET[/PREFIX]     list every key below the prefix\n"
    "\n"
    "Options:\n"
    "  -r, --recursive           list recursively\n"
    "  --proxy system|direct     follow the proxy environment or connect directly (default)\n"
    "  -h, --help                show this help\n"
    "\n"
    "The account comes from R2_ACCOUNT_ID, R2_ACCESS_KEY_ID, R2_SECRET_ACCESS_KEY and\n"
    "R2_JURISDICTION (default, eu or fedramp).\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace vandrel::cli;
    using namespace kestovar;
    try {
        for (int i = 1; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
                std::fputs(kUsage, stdout);
                return 0;
            }
        }
        Options options = parseOptions(argc, argv);
        if (options.command == "ls")
            return runLs(options);
        if (options.command.empty())
            throw UsageError("No command given.");
        throw UsageError("Unknown command \"" + options.command + "\".");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vandrel-cli: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const CancelledError&) {
        std::fputs("vandrel-cli: cancelled\n", stderr);
        return 130;
    } catch (const R2Error& e) {
        std::fprintf(stderr, "vandrel-cli: %s\n", e.errorDescription().c_str());
    } catch (const TransportError& e) {
        std::fprintf(stderr, "vandrel-cli: network error: %s\n", e.text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vandrel-cli: %s\n", e.what());
    }
    return 1;
}
