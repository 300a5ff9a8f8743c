#include "scan/kept_results.hpp"

namespace zandik::scan {

// The tables of zandik1 and zandik3, made once here for every program that links them.
template class KeptTable<3, 1, EntryRule::kBelowLast>;
template class KeptTable<4, 1, EntryRule::kAtOrBelowLast>;

}  // namespace zandik::scan
