#pragma once

#include "cli_context.hpp"

namespace vandrel::cli {

int runRm(const Options& options);               // rm BUCKET/KEY|BUCKET/PREFIX/...
int runMb(const Options& options);               // mb BUCKET
int runRb(const Options& options);               // rb BUCKET
int runCopy(const Options& options, bool move);  // cp|mv BUCKET/KEY BUCKET/KEY|BUCKET/PREFIX/
int runStat(const Options& options);             // stat BUCKET/KEY
int runPresign(const Options& options);          // presign BUCKET/KEY [--expires SECONDS]

}  // namespace vandrel::cli
