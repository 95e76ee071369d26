#pragma once

#include "cli_context.hpp"

namespace vandrel::cli {

// put PATH... BUCKET[/PREFIX/]: files, and folders recursively without hidden entries.
int runPut(const Options& options);
// get BUCKET/KEY DEST, or get BUCKET/PREFIX/ DEST for everything below the prefix.
int runGet(const Options& options);

}  // namespace vandrel::cli
