// zandik3: genome scan of quantitative traits adjusted for family structure by
// generalized least squares. Takes no arguments: reads "parameter.dat" in the
// working directory and writes its reports there.
#include "io/run_error.hpp"
#include "io/threads.hpp"
#include "zandik3/run.hpp"
#include "zandik3/run_stages.hpp"

int main() {
  // Before any thread starts: every thread of the run reserves little address space.
  zandik::io::limit_thread_reservations();
  return zandik::io::run_program(zandik3::kProgramName, zandik3::GLS_SNP_ZANDIK1);
}
