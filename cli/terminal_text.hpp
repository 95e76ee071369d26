// Fitting UTF-8 text into terminal columns. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::cli {

// The columns `text` takes on a terminal: East Asian wide characters and emoji count two,
// combining marks none, anything else one (invalid bytes included).
int displayWidth(std::string_view text);

// `text` when it fits in `columns`; otherwise its start and its end (which names the file)
// joined by "…", cut between characters, at most `columns` wide.
std::string elideMiddle(std::string_view text, int columns);

// The width of the terminal on `fd`, or 0 when it is not a terminal.
int terminalColumns(int fd);

}  // namespace vandrel::cli
