#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A multipart/form-data body built the way the platform expects it. Two kinds of text field:
// with charset "UTF-8" and transfer encoding "8bit" (the value's UTF-8 bytes as they are), or
// without charset, quoted-printable over one byte per character.
class TMultipartForm
{
public:
    // A random boundary of letters, digits and dashes, so it needs no quoting.
    TMultipartForm();
    explicit TMultipartForm(QByteArray boundary);

    void AddUtf8Field(const QString &name, const QString &value);
    void AddPlainField(const QString &name, const QString &value);

    QByteArray boundary() const { return m_boundary; }
    QByteArray contentType() const; // multipart/form-data; boundary=...
    QByteArray body() const;
    bool isEmpty() const { return m_parts.isEmpty(); }

private:
    QByteArray m_boundary;
    QList<QByteArray> m_parts;
};

// Quoted-printable (RFC 2045) of bytes: soft line breaks keep lines at 76 characters.
QByteArray QuotedPrintableEncode(const QByteArray &bytes);
// One byte per character: the character's code below 256, else the byte 63 ("?").
QByteArray OneBytePerChar(const QString &text);
// UTF-8 bytes; letters, digits, ! $ ' ( ) * - . _ @ stay, a blank becomes "+", every other
// byte "%XX" in upper-case hexadecimal.
QString UrlEncodeUtf8(const QString &text);
