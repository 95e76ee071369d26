#pragma once

#include "cli_context.hpp"

namespace vandrel::cli {

// ls                      buckets with their creation dates
// ls BUCKET[/PREFIX]      one folder level: folders first, then objects
// ls --recursive BUCKET[/PREFIX]   every key below
int runLs(const Options& options);

}  // namespace vandrel::cli
