#pragma once
// The zandik2 run: the family-structured scan with block-whitened tests, from
// "parameter.dat" to the reports and the "CPU TIME:" line.

namespace zandik2 {

// The main routine. Returns the exit status (0); every failure ends it with a
// RunError, which run_program() turns into its message and exit status.
int GLS_SNP_ZANDIK1();

}  // namespace zandik2
