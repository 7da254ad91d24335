#pragma once

#include "engine/core/async/Executor.h"
#include "engine/core/async/FutureState.h"
#include "engine/core/async/Unit.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace morvane {

template <class T>
class Future;
template <class T>
class Promise;

/// The error of a future whose promise was destroyed unfulfilled, as when its job was discarded unrun.
struct BrokenPromise : std::runtime_error {
    BrokenPromise() : std::runtime_error("Broken promise") {}
};

/// Thrown on the use of an empty future, and on a promise's second future or second result.
struct FutureMisuse : std::logic_error {
    using std::logic_error::logic_error;
};

bool isBrokenPromise(const std::exception_ptr& exception);

namespace detail {

/// The value type of the future of a job that returns `R`.
template <class R>
struct Lifted {
    using Type = R;
};
template <>
struct Lifted<void> {
    using Type = Unit;
};
template <class T>
struct Lifted<Future<T>> {
    using Type = T;
};

template <class F, class... Args>
using LiftedResult = typename Lifted<std::decay_t<std::invoke_result_t<F&, Args...>>>::Type;

void reportUnobserved(const char* label, const std::exception_ptr& exception);

} // namespace detail

/// The writing end of a future. One thread uses it at a time.
template <class T>
class Promise {
public:
    Promise() : m_state(std::make_shared<detail::FutureState<T>>()) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise other) noexcept {
        std::swap(m_state, other.m_state);
        std::swap(m_futureTaken, other.m_futureTaken);
        return *this;
    }
    ~Promise() {
        if (m_futureTaken && !isFulfilled()) setException(std::make_exception_ptr(BrokenPromise()));
    }

    Future<T> getFuture() {
        if (!m_state || std::exchange(m_futureTaken, true)) throw FutureMisuse("The promise's future is already taken");
        return Future<T>(m_state);
    }

    bool isFulfilled() const { return !m_state || m_state->isReady(); }

    void setValue(T value) { setTry(Try<T>(std::move(value))); }
    void setValue()
        requires std::is_same_v<T, Unit>
    {
        setValue(Unit{});
    }
    void setException(std::exception_ptr exception) { setTry(Try<T>(std::move(exception))); }
    void setTry(Try<T>&& result) {
        if (isFulfilled()) throw FutureMisuse("The promise is already fulfilled");
        // Whoever is woken may destroy this promise.
        const auto state = m_state;
        state->setResult(std::move(result));
    }

    /// Fulfils the promise with what `job` returns or throws; a returned future is followed to its end.
    /// What the job owns is released before anyone sees the result.
    template <class F>
    void setWith(F job) {
        using R = std::decay_t<std::invoke_result_t<F&>>;
        if constexpr (std::is_same_v<R, Future<T>>) {
            Try<R> inner = attempt<R>(job);
            if (inner.hasException()) return setException(inner.exception());
            if (!inner.value().valid()) return setException(std::make_exception_ptr(BrokenPromise()));
            inner.value().onComplete(
                [self = std::move(*this)](Try<T>&& result) mutable { self.setTry(std::move(result)); });
        } else {
            setTry(attempt<T>(job));
        }
    }

private:
    template <class R, class F>
    static Try<R> attempt(F& source) {
        try {
            F job = std::move(source);
            if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                job();
                return Try<R>(Unit{});
            } else {
                return Try<R>(R(job()));
            }
        } catch (...) {
            return Try<R>(std::current_exception());
        }
    }

    std::shared_ptr<detail::FutureState<T>> m_state;
    bool m_futureTaken = false;
};

/// A value that a job will deliver. Dropping a future neither waits for the job nor cancels it; a future dropped once
/// its value has arrived destroys the value then, on its own thread, although the job's thread may still hold the
/// promise.
/// `get`, `getTry`, `via` and the continuations consume the future and leave it empty.
template <class T>
class Future {
public:
    using ValueType = T;

    Future() = default;
    Future(Future&&) noexcept = default;
    Future& operator=(Future&& other) noexcept {
        if (this == &other) return *this;
        release();
        m_state = std::move(other.m_state);
        m_executor = other.m_executor;
        return *this;
    }
    ~Future() { release(); }

    bool valid() const { return m_state != nullptr; }
    bool isReady() const { return state().isReady(); }
    /// False while the future is not ready.
    bool hasException() const { return isReady() && state().result().hasException(); }

    /// These block without running anything. The main thread waits with `waitFor` of MainThread.h instead.
    void wait() const { state().wait(); }
    bool waitFor(std::chrono::nanoseconds timeout) const { return state().waitFor(timeout); }
    const Try<T>& result() const {
        wait();
        return state().result();
    }
    Try<T> getTry() {
        wait();
        return takeState()->takeResult();
    }
    T get() { return getTry().value(); }

    /// Sends all later continuations to `executor`, which must outlive them. Until then they run on the thread that
    /// completes the future, or at once when it is ready.
    Future via(Executor& executor) { return Future(takeState(), &executor); }

    /// Continues with `next(Try<T>)`, on success and on failure.
    template <class F>
    auto thenTry(F next) {
        Promise<detail::LiftedResult<F, Try<T>>> promise;
        auto future = promise.getFuture();
        future.m_executor = m_executor;
        onComplete(
            [executor = m_executor, next = std::move(next), promise = std::move(promise)](Try<T>&& result) mutable {
                auto job = [next = std::move(next), result = std::move(result)]() mutable {
                    return next(std::move(result));
                };
                if (!executor) return promise.setWith(std::move(job));
                executor->add([job = std::move(job), promise = std::move(promise)]() mutable {
                    promise.setWith(std::move(job));
                });
            });
        return future;
    }

    /// Continues with `next(T)`, or `next()` for a `Unit`. An exception skips it and passes on.
    template <class F>
    auto thenValue(F next) {
        return thenTry([next = std::move(next)](Try<T>&& result) mutable {
            [[maybe_unused]] T& value = result.value();
            if constexpr (std::is_same_v<T, Unit> && std::is_invocable_v<F&>)
                return next();
            else
                return next(std::move(value));
        });
    }

    /// Replaces an exception by the value of `recover(std::exception_ptr)`. A value skips it and passes on.
    template <class F>
    Future thenError(F recover) {
        return thenTry([recover = std::move(recover)](Try<T>&& result) mutable -> T {
            if (result.hasValue()) return std::move(result).value();
            if constexpr (std::is_void_v<std::invoke_result_t<F&, const std::exception_ptr&>>) {
                recover(result.exception());
                return Unit{};
            } else {
                return recover(result.exception());
            }
        });
    }

    /// Ends the chain with `receive(Try<T>)` on the completing thread, whatever the executor. It must not throw.
    template <class F>
    void onComplete(F receive) {
        const auto state = takeState();
        state->setContinuation(
            [self = state.get(), receive = std::move(receive)]() mutable { receive(self->takeResult()); });
    }

private:
    template <class>
    friend class Future;
    friend class Promise<T>;

    explicit Future(std::shared_ptr<detail::FutureState<T>> state, Executor* executor = nullptr)
        : m_state(std::move(state)), m_executor(executor) {}

    detail::FutureState<T>& state() const {
        if (!m_state) throw FutureMisuse("The future is empty");
        return *m_state;
    }
    std::shared_ptr<detail::FutureState<T>> takeState() {
        state();
        return std::move(m_state);
    }
    void release() noexcept {
        if (m_state && m_state->isReady()) m_state->takeResult();
        m_state.reset();
    }

    std::shared_ptr<detail::FutureState<T>> m_state;
    Executor* m_executor = nullptr;
};

template <class T = Unit>
Future<T> makeFuture(T value = {}) {
    Promise<T> promise;
    promise.setValue(std::move(value));
    return promise.getFuture();
}

template <class T>
Future<T> makeFailedFuture(std::exception_ptr exception) {
    Promise<T> promise;
    promise.setException(std::move(exception));
    return promise.getFuture();
}

/// Runs `job()` on `executor`. Continuations run there too, until another `via`.
template <class F>
auto via(Executor& executor, F job) {
    Promise<detail::LiftedResult<F>> promise;
    auto future = promise.getFuture().via(executor);
    executor.add([job = std::move(job), promise = std::move(promise)]() mutable { promise.setWith(std::move(job)); });
    return future;
}

/// Completes when all of `futures` have, with their outcomes in order. It has no executor.
template <class T>
Future<std::vector<Try<T>>> collectAll(std::vector<Future<T>> futures) {
    // The last future to complete lets go of the gathering, and that delivers it.
    struct Gathering {
        ~Gathering() {
            std::vector<Try<T>> all;
            all.reserve(outcomes.size());
            for (auto& outcome : outcomes)
                all.push_back(outcome ? std::move(*outcome) : Try<T>(std::make_exception_ptr(BrokenPromise())));
            outcomes.clear();
            promise.setValue(std::move(all));
        }

        std::vector<std::optional<Try<T>>> outcomes;
        Promise<std::vector<Try<T>>> promise;
    };
    const auto gathering = std::make_shared<Gathering>();
    gathering->outcomes.resize(futures.size());
    for (std::size_t i = 0; i < futures.size(); ++i)
        futures[i].onComplete([gathering, i](Try<T>&& outcome) { gathering->outcomes[i].emplace(std::move(outcome)); });
    return gathering->promise.getFuture();
}

/// The values of `futures` in order, or the first exception among them. It completes only when all of them have, so
/// that a failure never lets the caller free what the other jobs still use.
template <class T>
Future<std::vector<T>> collect(std::vector<Future<T>> futures) {
    return collectAll(std::move(futures)).thenValue([](std::vector<Try<T>>&& outcomes) {
        std::vector<T> values;
        values.reserve(outcomes.size());
        for (Try<T>& outcome : outcomes)
            values.push_back(std::move(outcome).value());
        return values;
    });
}

/// Ends a chain that nobody waits for: an exception left in it is reported as a failed assertion, under a literal
/// label.
template <class T>
void reportUnobservedException(Future<T> future, const char* label = nullptr) {
    future.onComplete([label](Try<T>&& outcome) {
        if (outcome.hasException()) detail::reportUnobserved(label, outcome.exception());
    });
}

/// `reportUnobservedException` for a chain that its caller keeps, to wait on or to ask whether it is over: the
/// returned future completes as `future` does, after an exception in it has been reported under the literal label.
template <class T>
Future<T> observeFuture(Future<T> future, const char* label) {
    return future.thenTry([label](Try<T>&& outcome) -> T {
        if (outcome.hasException()) detail::reportUnobserved(label, outcome.exception());
        return std::move(outcome).value();
    });
}

} // namespace morvane
