#pragma once
// The zandik1 run: the least-squares scan from "parameter.dat" to the reports
// and the "CPU TIME:" line.

namespace zandik1 {

// The main routine. Returns the exit status (0); every failure ends it with a
// RunError, which run_program() turns into its message and exit status.
int LS_SNP_ZANDIK1();

}  // namespace zandik1
