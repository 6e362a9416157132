// The width of the terminal a program's output goes to, for a live progress view that rewrites
// its lines in place.
#pragma once

#include <cstdio>
#include <optional>

namespace terminalwidth {

// The columns of the terminal stream writes to; 0 when the terminal does not tell. Nothing when
// stream is not a terminal (a file, a pipe, a log), where lines are not rewritten.
std::optional<int> Of(std::FILE *stream);

} // namespace terminalwidth
