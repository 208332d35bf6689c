#pragma once

#include <QString>

#include <exception>

// Ends the running action without a message.
class SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "silent abort"; }
};

// An error of an action that the handler's edge shows in the standard error box.
class ActionError : public std::exception
{
public:
    explicit ActionError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A typed text that should have been a number, told in the dealer's language.
inline ActionError NotANumberError(const QString &text)
{
    return ActionError(QStringLiteral("“%1”不是有效的数字！").arg(text));
}
inline ActionError NotAnIntegerError(const QString &text)
{
    return ActionError(QStringLiteral("“%1”不是有效的整数！").arg(text));
}
