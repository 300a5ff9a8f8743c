#include "scan/parallel_scan.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdlib>

namespace zandik::scan {

int scan_threads() {
  if (const char* text = std::getenv("OMP_NUM_THREADS"); text != nullptr) {
    // The first entry of a list such as "4,2" names the threads of the outer level.
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end != text && errno == 0 && n > 0 && (*end == '\0' || *end == ',')) return n > 4096 ? 4096 : static_cast<int>(n);
  }
  // The cores this process may run on (a run pinned to one CPU gets one thread).
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace zandik::scan
