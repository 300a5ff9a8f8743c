#pragma once
// The zandik3 run: the family-structured GLS scan from "parameter.dat" to the
// reports and the "CPU TIME:" line.

namespace zandik3 {

// The main routine. Returns the exit status (0); every failure ends it with a
// RunError, which run_program() turns into its message and exit status.
int GLS_SNP_ZANDIK1();

}  // namespace zandik3
