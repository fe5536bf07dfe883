#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Work a screen needs from a server, run off the UI thread: the task runs on a
// thread pool and its result (or the message of its error) is delivered on the
// UI thread to the screen's context object. When the context is destroyed
// first, the delivery is dropped and a request the task has in flight ends at
// once with "请求已取消" (the HTTP client polls OffUi::cancelled()), so a
// closed screen neither waits out a time-out nor sees a late answer.
//
// A context per request also gives "only the latest answer counts": delete
// the old context when a newer request supersedes it.
namespace OffUi {

using ErrorHandler = std::function<void(const QString &AMessage)>;

// True on a pool thread while the task running there has lost its context.
// False everywhere else.
bool cancelled();

// Call on the UI thread. `task` runs on the pool; `onResult(result)` (or
// `onResult()` for a task without a result) or `onError(message)` runs on the
// UI thread while `context` still exists. The message is QmrError's text (the
// exception's what() for other exceptions). Nothing runs for a null context.
template <class Task, class OnResult>
void run(QObject *context, Task task, OnResult onResult, ErrorHandler onError);

// Tasks started and not yet delivered or dropped (for tests and the shutdown log).
int pending();

namespace detail {
// `work` runs on the pool; when it returns, `done` runs on the UI thread, and
// when it throws, `failed` with the message. Neither runs once `context` is gone.
void start(QObject *context, std::function<void()> work, std::function<void()> done, ErrorHandler failed);
} // namespace detail

template <class Task, class OnResult>
void run(QObject *context, Task task, OnResult onResult, ErrorHandler onError)
{
    using R = std::invoke_result_t<Task &>;
    if constexpr (std::is_void_v<R>) {
        detail::start(context, std::move(task), std::move(onResult), std::move(onError));
    } else {
        // Written by the pool thread before the hand-over, read by the UI thread after it.
        auto slot = std::make_shared<std::optional<R>>();
        detail::start(
            context, [slot, task = std::move(task)]() mutable { slot->emplace(task()); },
            [slot, onResult = std::move(onResult)]() mutable { onResult(std::move(**slot)); },
            std::move(onError));
    }
}

} // namespace OffUi
