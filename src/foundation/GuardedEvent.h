#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

template <class Signature> class TGuardedEvent;

// The one form of a widget's std::function callback: the handler is set
// together with its receiver, and calling it does nothing once the receiver
// is destroyed, so a widget that outlives its owner (a deferred delete, a late
// answer) never calls into freed memory. Widgets that need no receiver use Qt
// signals instead.
template <class... Args> class TGuardedEvent<void(Args...)> {
public:
    using Handler = std::function<void(Args...)>;

    TGuardedEvent() = default;
    // A null receiver or an empty handler gives an unset event.
    TGuardedEvent(const QObject *receiver, Handler handler)
        : m_receiver(const_cast<QObject *>(receiver)), m_handler(receiver ? std::move(handler) : Handler())
    {
    }

    // Set, and its receiver still there.
    explicit operator bool() const { return m_handler && m_receiver; }
    // Set, whether or not its receiver is still there: a dialog that needs an
    // answer to close still closes when the one who asked has gone.
    bool Assigned() const { return bool(m_handler); }

    // Calls the handler while the receiver lives. A copy runs, so the handler may replace or clear this
    // event.
    void operator()(Args... args) const
    {
        if (!*this)
            return;
        const Handler handler = m_handler;
        handler(std::forward<Args>(args)...);
    }

private:
    QPointer<QObject> m_receiver;
    Handler m_handler;
};
