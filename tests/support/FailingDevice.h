#pragma once

#include "foundation/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <unistd.h>

namespace testsupport {

// A disk that fills up: writes go through to the real file until `room`
// bytes have been taken, then fail with `error` (ENOSPC: the disk is full).
// `chunk` caps each write, as a device that takes a little at a time does.
// `syncError` makes the sync fail as a device that loses the data would.
struct FailingDevice {
    size_t room = SIZE_MAX;
    int error = ENOSPC;
    size_t chunk = SIZE_MAX;
    int syncError = 0;
    bool takesNothing = false; // writes return 0 instead of failing
    size_t written = 0;

    AtomicFile::Io io()
    {
        AtomicFile::Io io;
        io.write = [this](int fd, const char *data, size_t size) -> ssize_t {
            if (written >= room) {
                if (takesNothing)
                    return 0;
                errno = error;
                return -1;
            }
            const size_t n = std::min({size, room - written, chunk});
            const ssize_t done = ::write(fd, data, n);
            if (done > 0)
                written += size_t(done);
            return done;
        };
        io.sync = [this](int fd) {
            if (syncError) {
                errno = syncError;
                return -1;
            }
            return ::fsync(fd);
        };
        return io;
    }
};

// The device under every atomic write of the process while it lives.
class ScopedFailingDevice {
public:
    explicit ScopedFailingDevice(FailingDevice device)
        : m_device(std::make_unique<FailingDevice>(device)), m_io(m_device->io())
    {
    }
    FailingDevice &device() { return *m_device; }

private:
    std::unique_ptr<FailingDevice> m_device;
    AtomicFile::ScopedIo m_io;
};

} // namespace testsupport
