#include "scan/scans.hpp"

#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "io/pages.hpp"
#include "io/threads.hpp"
#include "scan/kept_results.hpp"
#include "scan/pairwise_reports.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/single_locus_reports.hpp"
#include "scan/single_locus_scan.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {
namespace {

// Work started on a thread of its own when the run has more threads than one
// and the system gives one; else started() is false and the caller does that
// work in turn. The work is waited for before the object goes.
class OnItsOwnThread {
 public:
  explicit OnItsOwnThread(const std::function<void()>& work) {
    if (scan_threads() <= 1) return;
    try {
      started_ = thread_.start([this, work] {
        try {
          work();
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::bad_alloc&) {
      started_ = false;
    }
  }
  ~OnItsOwnThread() { thread_.join(); }
  OnItsOwnThread(const OnItsOwnThread&) = delete;
  OnItsOwnThread& operator=(const OnItsOwnThread&) = delete;

  bool started() const { return started_; }
  // Waits for the work; throws again what it threw.
  void wait() {
    thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  io::Thread thread_;
  bool started_ = false;
  std::exception_ptr failure_;
};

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
    OnItsOwnThread made([&reports, &sig_failure] { sig_failure = make_single_locus_reports(reports); });
    single_locus_scan(inputs, toplist1);
    made.wait();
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
    std::optional<OnItsOwnThread> reports_made;
    pairwise_scan(inputs, toplist2, PairwiseExtras{&fits, [&](std::span<std::byte> fits_room) {
                    reports_made.emplace([&reports, &sizes, fits_room] {
                      make_pairwise_reports(reports, sizes.ntop2);
                      io::populate_for_writing(fits_room.data(), fits_room.size());
                    });
                  }});
    if (reports_made) reports_made->wait();
    toplist2.sort_by_keys();
    write_pairwise_reports(inputs, toplist2, sizes.ntop2, traitname, chrlabel, reports, &fits);
  }
}

}  // namespace zandik::scan
