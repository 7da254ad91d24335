#pragma once

#include <algorithm>
#include <functional>

#include <tbb/parallel_sort.h>

// In a build for the thread sanitizer the library's parallel work runs on plain threads: oneTBB's scheduler is not
// instrumented there, so the sanitizer cannot see its hand-offs and would report races that are not there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTRIX_PLAIN_THREADS 1
#endif
#endif

namespace veltrix::internal {

/// Sorts the range on oneTBB's workers; in a build for the thread sanitizer, on the calling thread. Where the result
/// must not depend on the workers, `less` must be a total order: the sort splits its work as the threads come.
template <typename Iterator, typename Less = std::less<>>
void parallel_sort(Iterator first, Iterator last, Less less = {}) {
#ifdef VELTRIX_PLAIN_THREADS
    std::sort(first, last, less);
#else
    tbb::parallel_sort(first, last, less);
#endif
}

} // namespace veltrix::internal
