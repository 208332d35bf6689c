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

} // namespace StandIn
