// terminfo's colour count for a terminal. Kept apart because <term.h>
// defines macros (colors, lines, columns) that would clash with our names.
#pragma once

namespace vl {

// The "colors" capability of $TERM's entry: 0 when the entry has none (a
// monochrome terminal such as vt100 or dumb), -1 when there is no entry.
int TerminfoColors(int fd);

}  // namespace vl
