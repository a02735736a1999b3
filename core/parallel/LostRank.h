// The line a rank of an MPI job prints on standard error as it ends the job for a peer it can no
// longer reach (the watch of core/parallel/MpiTransport), the status the job then ends with,
// and the line's shape as an extended regular expression: the chain driver learns the shape
// through chainfacts and ends a launcher that lingers after the line.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace words {

// The status of a job that lost a process: the one Open MPI's launcher gives such a job.
constexpr int LOST_PROCESS_STATUS = 205;

// "MPI job: rank 2 on host node2 lost: rank 0 on host node1 heard nothing from it for 10.0 s;
// the job ends with status 205", without its line end.
inline std::string lostRankLine(int lostRank, const std::string &lostHost, int rank,
                                const std::string &host, std::uint64_t silentMs) {
  char line[1024];
  std::snprintf(line, sizeof line,
                "MPI job: rank %d on host %s lost: rank %d on host %s heard nothing from it for "
                "%" PRIu64 ".%" PRIu64 " s; the job ends with status %d",
                lostRank, lostHost.c_str(), rank, host.c_str(), silentMs / 1000,
                silentMs % 1000 / 100, LOST_PROCESS_STATUS);
  return line;
}

constexpr const char *LOST_RANK_PATTERN =
    "^MPI job: rank [0-9]+ on host .* lost: rank [0-9]+ on host .* heard nothing from it for "
    "[0-9]+\\.[0-9] s; the job ends with status 205$";

}  // namespace words
