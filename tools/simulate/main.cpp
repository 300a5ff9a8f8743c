// zandik_simulate: writes a deterministic simulated data set for the scan programs.
#include "simulate/simdata.hpp"
#include "simulate/simfiles.hpp"
#include "simulate/simoptions.hpp"

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

// Exit status 0 means the files were written or the help was shown, 2 a refused option or failed
// write (SimError), 3 lack of memory or another exception.
int main(int argc, char** argv) {
  namespace sim = zandik::sim;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const sim::CommandLine cl = sim::parse_command_line(args);
    if (cl.help) {
      std::cout << sim::usage_text();
      return 0;
    }
    // simulate validates before it draws, so options it refuses end the run before write_files is
    // called.
    const sim::SimData data = sim::simulate(cl.options);
    const std::vector<std::string> written = sim::write_files(data, cl.out);
    std::cout << "zandik_simulate: wrote";
    for (const std::string& name : written) std::cout << ' ' << name;
    std::cout << " in " << cl.out << '\n';
    return 0;
  } catch (const sim::SimError& e) {
    // SimError derives from std::runtime_error, so its handler must precede the std::exception
    // one, which would otherwise return 3 without the help hint.
    std::cerr << "zandik_simulate: " << e.what() << "\n(zandik_simulate --help lists the options)\n";
    return 2;
  } catch (const std::bad_alloc&) {
    std::cerr << "zandik_simulate: not enough memory for the data set\n";
    return 3;
  } catch (const std::exception& e) {
    std::cerr << "zandik_simulate: " << e.what() << '\n';
    return 3;
  }
}
