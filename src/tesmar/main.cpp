// tesmar: draws the marker networks of a scan's pairwise results with Graphviz.

#include "tesmar/run.hpp"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  tesmar::put_own_directory_first_on_path();
  const int status = tesmar::run(argc, argv, std::cout, tesmar::run_through_shell);
  // Every message goes to standard output; when it could not take them (a full
  // disk, a closed descriptor) the run ends with status 1 and this one line.
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("tesmar: cannot write to standard output\n", stderr);
    return 1;
  }
  return status;
}
