// zandik2: family-structured genome scan of quantitative traits whose tests
// whiten every design family by family. Takes no arguments: reads
// "parameter.dat" in the working directory and writes its reports there.
#include "zandik2/run.hpp"
#include "io/run_error.hpp"
#include "io/threads.hpp"
#include "zandik2/run_stages.hpp"

int main() {
  // Before any thread starts: every thread of the run reserves little address space.
  zandik::io::limit_thread_reservations();
  return zandik::io::run_program(zandik2::kProgramName, zandik2::GLS_SNP_ZANDIK1);
}
