#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of the program: carries the user-readable (Chinese) text
// that ends up in the error box, the title line or a log.
class QmrError : public std::exception {
public:
    explicit QmrError(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Mapping errors are ordinary errors that callers may want to tell apart.
class EMapException : public QmrError {
public:
    using QmrError::QmrError;
};

// "prefix[inner]": the nesting every background step uses when it re-raises.
QString wrapMessage(const QString &prefix, const QString &inner);

// The message of any exception, for wrapping and logging.
QString errorText(const std::exception &e);
// The message of the exception being handled, of any type; only inside a
// catch block (an empty text elsewhere).
QString currentErrorText();
