// Writes to the outbox while its sender hangs in a send, then dies by
// SIGKILL in the middle of further writes: what a power cut or a crash does.
#include "outbox/OutboxSender.h"
#include "outbox/OutboxStore.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray image(200 * 1024, 'j');
    OutboxStore store(path);
    for (int i = 1; i <= 20; ++i)
        store.add(OutboxStore::Kind::UploadLog, image, "info", i, OutboxSender::wallClock());
    std::printf("queued 20\n");
    std::fflush(stdout);
    OutboxSender sender(path, [](const OutboxStore::Entry &) -> OutboxSender::Result {
        std::printf("sending\n");
        std::fflush(stdout);
        // Mid-send and mid-write: the process ends here, nothing is cleaned up.
        std::thread([] { std::raise(SIGKILL); }).detach();
        for (;;)
            std::this_thread::yield();
    });
    sender.start();
    for (int64_t i = 21;; ++i)
        store.add(OutboxStore::Kind::Modify, image, "info", i, OutboxSender::wallClock());
}
