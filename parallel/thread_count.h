// How many threads a run uses: OMP_NUM_THREADS when it holds a positive count
// (its first entry, as in "8,2"), otherwise every CPU the process may run on.
// Always at least 1; 1 gives a serial run.
#pragma once

namespace quorvel_suite::parallel {

int thread_count();

// The same rule applied to a given setting (nullptr: not set) and CPU count,
// for tests.
int thread_count(const char* omp_num_threads, int cpus);

}  // namespace quorvel_suite::parallel
