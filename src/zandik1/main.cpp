// zandik1: least-squares genome scan of quantitative traits. Takes no arguments:
// reads "parameter.dat" in the working directory and writes its reports there.
#include "zandik1/run.hpp"
#include "io/run_error.hpp"
#include "io/threads.hpp"

int main() {
  // Before any thread starts: every thread of the run reserves little address space.
  zandik::io::limit_thread_reservations();
  return zandik::io::run_program("zandik1", zandik1::LS_SNP_ZANDIK1);
}
