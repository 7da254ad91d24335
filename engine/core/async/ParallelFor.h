#pragma once

// Parallel loops on the realtime pool, for any thread.
//
// [0, count) is cut into consecutive batches of ceil(count / batches) indices. The caller works through them together
// with the pool's idle workers and runs nobody else's work, so loops may nest and may be started under a lock.
// A batch that would start after `stop` is raised, or after a body has thrown, is skipped; the first exception is
// rethrown once the running batches have ended.
//
// A body may take a last argument `worker`, below `parallelWorkerCount()`, to pick its scratch data. Within one loop no
// two threads have the same.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace morvane {

using StopFlag = const std::atomic<bool>*;

/// The most threads that work on one loop: the pool's and the caller.
std::uint32_t parallelWorkerCount();

/// Enough batches to even out unequal ones.
std::size_t defaultBatchCount();

namespace detail {

struct BatchBody {
    void* context;
    void (*run)(void* context, std::size_t begin, std::size_t end, std::uint32_t worker);
};

void runBatches(std::size_t count, std::size_t batches, std::uint32_t threads, BatchBody body, StopFlag stop);

template <class Body, class... Args>
void callWithOptionalWorker(Body& body, std::uint32_t worker, Args&&... args) {
    if constexpr (std::is_invocable_v<Body&, Args..., std::uint32_t>)
        body(static_cast<Args&&>(args)..., worker);
    else
        body(static_cast<Args&&>(args)...);
}

template <class T>
concept LoopBody = !std::is_arithmetic_v<std::remove_cvref_t<T>>;

} // namespace detail

/// Calls `body(begin, end[, worker])` for each batch, on at most `threads` threads, the caller among them: a loop with
/// too little work to be worth a worker for each batch still gets batches small enough to share out evenly.
template <detail::LoopBody Body>
void parallelForBatchOnThreads(std::size_t count, std::size_t batches, std::uint32_t threads, Body&& body,
                               StopFlag stop = nullptr) {
    auto batch = [&body](std::size_t begin, std::size_t end, std::uint32_t worker) {
        detail::callWithOptionalWorker(body, worker, begin, end);
    };
    const auto run = [](void* context, std::size_t begin, std::size_t end, std::uint32_t worker) {
        (*static_cast<decltype(batch)*>(context))(begin, end, worker);
    };
    detail::runBatches(count, batches, threads, {&batch, run}, stop);
}

/// Calls `body(begin, end[, worker])` for each batch.
template <detail::LoopBody Body>
void parallelForBatch(std::size_t count, std::size_t batches, Body&& body, StopFlag stop = nullptr) {
    parallelForBatchOnThreads(count, batches, parallelWorkerCount(), body, stop);
}

/// Calls `body(index[, worker])` for each index, in increasing order within a batch.
template <detail::LoopBody Body>
void parallelForRange(std::size_t count, std::size_t batches, Body&& body, StopFlag stop = nullptr) {
    const auto batch = [&body](std::size_t begin, std::size_t end, std::uint32_t worker) {
        for (std::size_t index = begin; index < end; ++index)
            detail::callWithOptionalWorker(body, worker, std::size_t{index});
    };
    parallelForBatch(count, batches, batch, stop);
}

/// Calls `body(element[, worker])` for each element of a vector, span or array.
template <class Container, detail::LoopBody Body>
void parallelFor(Container&& elements, std::size_t batches, Body&& body, StopFlag stop = nullptr) {
    const auto visit = [&](std::size_t index, std::uint32_t worker) {
        detail::callWithOptionalWorker(body, worker, elements[index]);
    };
    parallelForRange(std::size(elements), batches, visit, stop);
}

template <detail::LoopBody Body>
void parallelForBatch(std::size_t count, Body&& body, StopFlag stop = nullptr) {
    parallelForBatch(count, defaultBatchCount(), body, stop);
}

template <detail::LoopBody Body>
void parallelForRange(std::size_t count, Body&& body, StopFlag stop = nullptr) {
    parallelForRange(count, defaultBatchCount(), body, stop);
}

template <class Container, detail::LoopBody Body>
void parallelFor(Container&& elements, Body&& body, StopFlag stop = nullptr) {
    parallelFor(elements, defaultBatchCount(), body, stop);
}

} // namespace morvane
