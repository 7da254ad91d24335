#include "libs/veltrix/core/Parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace veltrix {

void parallel_for(size_t n, function_ref<void(size_t)> body) {
    if (n == 0) return;
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n, 1),
        [&](const tbb::blocked_range<size_t>& range) {
            for (size_t i = range.begin(); i != range.end(); ++i)
                body(i);
        },
        tbb::auto_partitioner());
}

} // namespace veltrix
