/*
 * Turns each Publish call into a Qt signal, emitted directly when the caller is on the UI thread
 * and otherwise posted there through UiThread::post.
 */
#include "foundation/MessageBus.h"

#include "foundation/UiThread.h"

#include <QCoreApplication>

TMessageBus::TMessageBus()
{
    // The bus belongs to the UI thread even when a worker thread asks for it first.
    if (auto *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

TMessageBus &TMessageBus::Instance()
{
    static TMessageBus bus;
    return bus;
}

void TMessageBus::PublishReadCardNo(const QString &ACardNo)
{
    if (UiThread::isUiThread()) {
        emit TMessage_ReadCardNo(ACardNo);
        return;
    }
    // The lambda copies the card number, since the caller's reference may be gone by the time the
    // UI thread runs it.
    UiThread::post([this, ACardNo] { emit TMessage_ReadCardNo(ACardNo); });
}

void TMessageBus::PublishMemberTopUp(const TMember_Message_TopUp &AMessage)
{
    if (UiThread::isUiThread()) {
        emit TMessage_MemberTopUp(AMessage);
        return;
    }
    UiThread::post([this, AMessage] { emit TMessage_MemberTopUp(AMessage); });
}
