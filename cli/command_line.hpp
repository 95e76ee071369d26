// vandrel-cli's command line: the commands, each with its own options, arguments and --help,
// parsed by CLI11 into Options. Used on the main thread only.
#pragma once

#include <memory>
#include <string>

#include "cli_context.hpp"

namespace CLI {
class App;
}

namespace vandrel::cli {

class CommandLine {
public:
    CommandLine();
    ~CommandLine();

    // Reads argv into options(). Returns false when it printed help or the version instead,
    // leaving nothing more to do. Throws UsageError for anything it cannot accept, with the
    // limits of every value checked (part sizes as the service allows them).
    bool parse(int argc, char** argv);
    const Options& options() const { return options_; }
    // The command named so far (also after a failed parse), or "" before one is known.
    std::string command() const;

private:
    Options options_;
    std::unique_ptr<CLI::App> app_;
};

// The service's limits that a command line must stay within.
inline constexpr long long kMiB = 1'048'576;
inline constexpr long long kMinimumPartSizeMiB = 5;
inline constexpr long long kMaximumPartSizeMiB = 5 * 1024;         // 5 GiB
inline constexpr long long kMaximumSinglePut = 5LL * 1024 * kMiB;  // 5 GiB in one PUT
inline constexpr long long kMaximumParts = 10'000;

}  // namespace vandrel::cli
