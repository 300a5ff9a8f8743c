#pragma once
// The tesmar run from the command line to "Done".

#include "tesmar/drawing.hpp"

#include <iosfwd>

namespace tesmar {

// Runs the tool: tesmar [effects file [number of networks]]. Reads the
// thresholds and the effects file, prints what it read, forms the networks and
// draws the largest ones through runner. Uses and sets the run-wide values of
// records.hpp. Returns the exit status: 1 when the effects file cannot be opened
// (or is a directory) or a network file cannot be created, 0 otherwise.
int run(int argc, const char* const* argv, std::ostream& console, const command_runner& runner);

// Puts the directory of the running executable at the front of PATH, so that
// the renderer installed beside it answers to the name "neato.exe" in the
// command lines. Leaves PATH alone when that directory cannot be found.
void put_own_directory_first_on_path();

}  // namespace tesmar
