// The multipart writer with any field names and values: the platform's strict reading always
// finds the fields written, in order, with their values.
#include "MultipartParser.h"
#include "uMultipart.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // fields are separated by NUL; a field's first byte chooses its kind, the rest is its value
    const QList<QByteArray> pieces = bytes.split('\0');
    TMultipartForm form;
    QList<StandIn::FieldRule> rules;
    QList<QByteArray> expected;
    for (int i = 0; i < pieces.size() && i < 8; ++i) {
        const QByteArray &piece = pieces[i];
        const bool utf8 = piece.isEmpty() || (uchar(piece[0]) & 1);
        const QString name = QStringLiteral("f%1").arg(i);
        const QString value = QString::fromUtf8(piece.mid(1));
        if (utf8) {
            form.AddUtf8Field(name, value);
            expected << value.toUtf8();
        } else {
            form.AddPlainField(name, value);
            expected << OneBytePerChar(value);
        }
        rules.append({name, utf8 ? StandIn::FieldRule::Utf8Text : StandIn::FieldRule::PlainText});
    }
    QList<StandIn::FormField> fields;
    const QString error = StandIn::CheckForm("POST", form.contentType(), form.body(), rules, fields);
    if (!error.isEmpty() || fields.size() != expected.size())
        __builtin_trap();
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].value != expected[i])
            __builtin_trap();
    if (StandIn::QuotedPrintableDecode(QuotedPrintableEncode(bytes)) != bytes)
        __builtin_trap();
    return 0;
}
