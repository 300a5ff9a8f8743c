#include "scan/scans.hpp"

#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "io/pages.hpp"
#include "scan/kept_results.hpp"
#include "scan/pairwise_reports.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/single_locus_reports.hpp"
#include "scan/single_locus_scan.hpp"

namespace zandik::scan {
namespace {

// work started on a thread of its own, or no future when no thread can be
// started: the caller then does that work in turn.
template <class Work>
auto on_thread_of_its_own(Work work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, std::move(work));
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace

void scans_and_reports(const ScanInputs& inputs, const TableSizes& sizes, int dopair,
                       std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                       ScanReports& reports) {
  TopList1 toplist1 = make_kept_table<TopList1>(sizes.ntop1);
  // The single-locus reports are made on a thread of their own while the scan
  // runs (in turn after it when no thread can be started); a failure to make
  // the first is raised once the scan has ended, one to make the second once
  // the first is written, as when they are made in turn.
  std::exception_ptr sig_failure;
  {
    std::future<std::exception_ptr> made =
        on_thread_of_its_own([&reports] { return make_single_locus_reports(reports); });
    single_locus_scan(inputs, toplist1);
    if (made.valid()) sig_failure = made.get();
  }
  toplist1.sort_by_keys();
  write_single_locus_reports(inputs, toplist1, sizes.ntop1, traitname, chrlabel, reports, sig_failure);

  if (dopair == 1) {
    TopList2 toplist2 = make_kept_table<TopList2>(sizes.ntop2);
    // The pairwise reports are made on a thread of their own while the scan
    // screens (in turn after it when no thread can be started), and are there
    // (or their failure is raised) once it has ended, before any line of them
    // is written; that thread also has their room and that of the scan's fits
    // mapped, which the screening does not touch.
    KeptFits fits;  // outlives the reports' thread, which maps its room
    std::future<void> reports_made;
    pairwise_scan(inputs, toplist2, PairwiseExtras{&fits, [&](std::span<std::byte> fits_room) {
                    reports_made = on_thread_of_its_own([&reports, &sizes, fits_room] {
                      make_pairwise_reports(reports, sizes.ntop2);
                      io::populate_for_writing(fits_room.data(), fits_room.size());
                    });
                  }});
    if (reports_made.valid()) reports_made.get();
    toplist2.sort_by_keys();
    write_pairwise_reports(inputs, toplist2, sizes.ntop2, traitname, chrlabel, reports, &fits);
  }
}

}  // namespace zandik::scan
