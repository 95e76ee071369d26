// The accounts the user set up in Vandrel: listing them, and using one instead of the
// R2_* environment variables.
#pragma once

#include "cli_context.hpp"

namespace vandrel::cli {

// accounts   one line per stored account: name, account ID, jurisdiction, pinned buckets
//            and UUID, separated by tabs. Never prints a secret.
int runAccounts(const Options& options);

// The client for the stored account named by --account (its name, or its UUID), with its
// secret from the Secret Service and the preferences useSystemProxy, partConcurrency and
// partSizeMiB, unless --proxy, --concurrency or --part-size say otherwise.
kestovar::R2Client storedAccountClient(const Options& options);

}  // namespace vandrel::cli
