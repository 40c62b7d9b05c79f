// terminfo's colour count for a terminal. Kept apart because <term.h>
// defines macros (colors, lines, columns) that would clash with our names.
#pragma once

namespace vl {

// The "colors" capability of $TERM's entry; -1 when unknown.
int TerminfoColors(int fd);

}  // namespace vl
