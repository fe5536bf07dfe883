#include "foundation/QmrError.h"

// m_utf8 is converted from m_message after the move, so m_message must stay declared first.
QmrError::QmrError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString wrapMessage(const QString &prefix, const QString &inner)
{
    return prefix + QLatin1Char('[') + inner + QLatin1Char(']');
}

QString errorText(const std::exception &e)
{
    if (auto *q = dynamic_cast<const QmrError *>(&e))
        return q->message();
    return QString::fromUtf8(e.what());
}

QString currentErrorText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QString();
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("未知异常");
    }
}
