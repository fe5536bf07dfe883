#pragma once

#include <QByteArray>
#include <QString>
#include <cstring>
#include <functional>

// The switch that hands a finished input text (a scanned payment code, a card
// number) to exactly one receiver: handlers are asked from the most recently
// registered to the oldest, and the first that takes the text ends the round.
// Every operation runs on the UI thread.
//
// A handler is identified by its owner object together with its routine, so
// a dialog and the main window register and go independently, and the same
// owner may register two different routines.
class TMonitorEvent {
public:
    using Proc = std::function<void(const QString &AInput, bool &AHandle)>;

    TMonitorEvent() = default;

    // A member function bound to its object: the usual registration.
    template <class T>
    TMonitorEvent(T *owner, void (T::*method)(const QString &, bool &))
        : m_owner(owner), m_key(reinterpret_cast<const char *>(&method), sizeof(method)),
          m_proc([owner, method](const QString &input, bool &handle) { (owner->*method)(input, handle); })
    {
    }

    // Any callable, identified by the owner and a key chosen by the caller.
    TMonitorEvent(const void *owner, QByteArray key, Proc proc)
        : m_owner(owner), m_key(std::move(key)), m_proc(std::move(proc))
    {
    }

    bool isValid() const { return m_owner && bool(m_proc); }
    const void *owner() const { return m_owner; }
    void operator()(const QString &AInput, bool &AHandle) const { m_proc(AInput, AHandle); }

    // Same owner and same routine; the bound callable itself is not compared.
    bool sameHandler(const TMonitorEvent &other) const
    {
        return m_owner == other.m_owner && m_key == other.m_key;
    }

private:
    const void *m_owner = nullptr;
    QByteArray m_key;
    Proc m_proc;
};

// A handler registered for as long as this object lives: added on
// construction (first to be asked), removed on destruction, so an owner that
// keeps one as a member can never be asked after it is gone. Move-only; one
// registration per handler (the list keeps a handler once).
class TMonitorRegistration {
public:
    TMonitorRegistration() = default;
    explicit TMonitorRegistration(TMonitorEvent AHandler);
    ~TMonitorRegistration();
    TMonitorRegistration(TMonitorRegistration &&other) noexcept;
    TMonitorRegistration &operator=(TMonitorRegistration &&other) noexcept;
    TMonitorRegistration(const TMonitorRegistration &) = delete;
    TMonitorRegistration &operator=(const TMonitorRegistration &) = delete;

    // Removes the handler now (nothing happens when there is none).
    void reset();
    bool isRegistered() const { return m_handler.isValid(); }

private:
    TMonitorEvent m_handler;
};

// Puts the handler at the end of the list (moving it there when it is
// already registered), so it is the first to be asked.
void AddMonitor(const TMonitorEvent &AHandler);
// Nothing happens when the handler is not registered.
void RemoveMonitor(const TMonitorEvent &AHandler);
// Offers the text to the handlers, newest first, until one sets AHandle. The
// round walks the list as it stood when the round began and skips a handler
// removed meanwhile (a handler may open or close dialogs). The text is never
// logged: it carries payment codes and card numbers.
void DispatchInput(const QString &AInput);

namespace InputMonitorModule {
void Start();
void Stop(); // forgets every handler
int Count();
} // namespace InputMonitorModule
