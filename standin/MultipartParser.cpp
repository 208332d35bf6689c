#include "MultipartParser.h"

namespace StandIn {

QByteArray QuotedPrintableDecode(const QByteArray &bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '=') {
            out += bytes[i];
            continue;
        }
        if (bytes.mid(i + 1, 2) == "\r\n") {
            i += 2;
            continue;
        }
        bool ok = false;
        const int v = bytes.mid(i + 1, 2).toInt(&ok, 16);
        if (ok) {
            out += char(v);
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

QList<FormField> ParseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<FormField> fields;
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return fields;
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        int start = pos + delimiter.size();
        if (body.mid(start, 2) == "--")
            break;
        start += 2; // CRLF after the delimiter
        const int next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray part = body.mid(start, next - start);
        const int split = part.indexOf("\r\n\r\n");
        FormField field;
        field.headers = split < 0 ? part : part.left(split);
        field.rawValue = split < 0 ? QByteArray() : part.mid(split + 4);
        const int nameAt = field.headers.indexOf("name=\"");
        if (nameAt >= 0) {
            const int end = field.headers.indexOf('"', nameAt + 6);
            field.name = QString::fromUtf8(field.headers.mid(nameAt + 6, end - nameAt - 6));
        }
        field.value = field.headers.toLower().contains("quoted-printable") ? QuotedPrintableDecode(field.rawValue)
                                                                           : field.rawValue;
        fields << field;
        pos = next + 2;
    }
    return fields;
}

QByteArray FieldValue(const QList<FormField> &fields, const QString &name)
{
    for (const auto &f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

} // namespace StandIn
