#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace StandIn {

struct FormField
{
    QString name;
    QByteArray headers; // the part's header lines as sent
    QByteArray rawValue; // the value's bytes on the wire
    QByteArray value; // transfer encoding undone
};

// Splits a multipart/form-data body by the boundary of its Content-Type header.
QList<FormField> ParseMultipart(const QByteArray &contentType, const QByteArray &body);
QByteArray FieldValue(const QList<FormField> &fields, const QString &name);
QByteArray QuotedPrintableDecode(const QByteArray &bytes);

// A field the platform expects: its name and the kind of text part it must be.
struct FieldRule
{
    enum Kind {
        Utf8Text, // Content-Type: text/plain; charset=UTF-8, Content-Transfer-Encoding: 8bit
        PlainText, // Content-Type: text/plain (no charset), Content-Transfer-Encoding: quoted-printable
    };
    QString name;
    Kind kind;
};

// Checks a request as strictly as the platform reads it: a POST whose multipart/form-data
// body holds exactly these fields, in this order, each a text part with its kind's headers
// and nothing else (no file name, no other header, no preamble or epilogue). Empty when
// all holds, else the rule that was broken. Fills `fields` with what was found.
QString CheckForm(const QByteArray &method, const QByteArray &contentType, const QByteArray &body,
                  const QList<FieldRule> &rules, QList<FormField> &fields);

// Empty when `json` is written as the upload lists must be: no blank outside strings, ASCII
// only, "/" escaped, one-letter escapes where they exist, every other escape \u with four
// upper-case hexadecimal digits for a character below 32 or above 127. Else the rule broken.
QString CheckCompactAsciiJson(const QByteArray &json);

} // namespace StandIn
