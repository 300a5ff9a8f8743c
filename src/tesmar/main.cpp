// tesmar: draws the marker networks of a scan's pairwise results with Graphviz.

#include "tesmar/run.hpp"

#include <iostream>

int main(int argc, char** argv) {
  tesmar::put_own_directory_first_on_path();
  return tesmar::run(argc, argv, std::cout, tesmar::run_through_shell);
}
