// vandrel-cli: the command-line twin of the Vandrel desktop client.
#include <cstdio>
#include <cstring>

#include "accounts_command.hpp"
#include "cli_context.hpp"
#include "error_text.hpp"
#include "kestovar/r2_error.hpp"
#include "ls_command.hpp"
#include "object_commands.hpp"
#include "transfer_commands.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: vandrel-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  ls                        list the account's buckets\n"
    "  ls BUCKET[/PREFIX]        list one folder level (folders first, then objects)\n"
    "  ls -r BUCKET[/PREFIX]     list every key below the prefix\n"
    "  put PATH... BUCKET[/PREFIX/]\n"
    "                            upload files, and folders with everything in them\n"
    "                            (hidden files skipped; a folder's own name leads its keys)\n"
    "  get BUCKET/KEY DEST       download one object to DEST (a file or a folder)\n"
    "  get BUCKET/PREFIX/ DEST   download everything below PREFIX into the folder DEST\n"
    "  rm BUCKET/KEY|BUCKET/PREFIX/...\n"
    "                            delete objects, or everything below a prefix\n"
    "  mb BUCKET                 create a bucket\n"
    "  rb BUCKET                 delete an empty bucket\n"
    "  cp BUCKET/KEY BUCKET/KEY|BUCKET/PREFIX/\n"
    "                            copy an object on the server\n"
    "  mv BUCKET/KEY BUCKET/KEY|BUCKET/PREFIX/\n"
    "                            copy, then delete the source\n"
    "  stat BUCKET/KEY           show size, type, ETag, date and metadata\n"
    "  presign BUCKET/KEY        print a link anyone can use until it expires\n"
    "  accounts                  list the accounts set up in Vandrel (name, account ID,\n"
    "                            jurisdiction, pinned buckets, UUID; tab-separated)\n"
    "\n"
    "Options:\n"
    "  -r, --recursive           list recursively\n"
    "  --part-size MiB           multipart part size (default 8, at least 5)\n"
    "  --concurrency N           parts of one upload or ranges of one download in flight\n"
    "                            (default 4)\n"
    "  --jobs N                  files transferred at a time (default 3)\n"
    "  --expires SECONDS         lifetime of a presigned link (default 604800, 7 days)\n"
    "  --account NAME|UUID       use an account set up in Vandrel, with its secret from the\n"
    "                            keyring and Vandrel's proxy and part settings\n"
    "  --proxy system|direct     follow the proxy environment or connect directly (default)\n"
    "  -h, --help                show this help\n"
    "\n"
    "Without --account the account comes from R2_ACCOUNT_ID, R2_ACCESS_KEY_ID,\n"
    "R2_SECRET_ACCESS_KEY and R2_JURISDICTION (default, eu or fedramp).\n";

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
        const std::string& command = options.command;
        if (command == "ls") return runLs(options);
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
        if (command.empty()) throw UsageError("No command given.");
        throw UsageError("Unknown command \"" + options.command + "\".");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vandrel-cli: %s\nRun \"vandrel-cli --help\" for usage.\n", e.what());
        return 2;
    } catch (const CancelledError&) {
        std::fputs("vandrel-cli: cancelled\n", stderr);
        return 130;
    } catch (...) {
        std::fprintf(stderr, "vandrel-cli: %s\n", errorText(std::current_exception()).c_str());
    }
    return 1;
}
