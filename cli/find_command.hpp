#pragma once

#include "cli_context.hpp"

namespace vandrel::cli {

// find BUCKET[/PREFIX] PATTERN     every object and folder below whose name matches, one key
//                                  a line as they are found (-l: date, size, key)
// Returns 0 when something matched, 1 when nothing did or a part could not be listed.
int runFind(const Options& options);

}  // namespace vandrel::cli
