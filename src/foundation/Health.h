#pragma once

#include "foundation/Json.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The client's small rolling record of its own health, filled from any
// thread: round trips of the AI and catering servers (the last 100 of each),
// the camera's frames and watchdog re-creations, the device manager link, the
// outbox length and the last 10 errors. A canteen's monitoring scrapes it as
// status.json in the data root; qmrctl status prints it.
namespace Health {

void RecordAiRoundTrip(int64_t ms);
void RecordCateringRoundTrip(int64_t ms);
void RecordCameraFrame();
void RecordCameraRecreation();
void SetDeviceLink(const QString &state);
void SetOutboxLength(int length);
void RecordError(const QString &text);
// The lines of the day's most corrected dishes, worst first.
void SetWorstDishes(const QStringList &lines);

// The record as status.json holds it; frames per second are counted since the
// previous snapshot that restarted the count (`restartRate`; status.json's).
Json Snapshot(bool restartRate = true);
// The health panel's text of a snapshot.
QString RenderText(const Json &status);
// Forgets everything (tests).
void Reset();

// Writes status.json every `intervalMs` from its own thread, atomically. A
// folder it cannot write to costs one log line, not one per write.
class StatusWriter {
public:
    explicit StatusWriter(QString path, int intervalMs = 5000);
    ~StatusWriter();
    StatusWriter(const StatusWriter &) = delete;
    StatusWriter &operator=(const StatusWriter &) = delete;

    // One write on the calling thread; false when it failed.
    bool writeNow();
    int writes() const;

private:
    void loop();

    QString m_path;
    int m_intervalMs;
    bool m_failing = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    int m_writes = 0;
    std::thread m_thread;
};

// The module start-up step: status.json in the data root.
void Start();
void Stop();

} // namespace Health
