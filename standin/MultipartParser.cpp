/*
 * Reads and judges multipart/form-data bodies in two ways. ParseMultipart is lenient: it finds the
 * boundary in the Content-Type, walks the delimiters and returns each part's headers, name and
 * value, undoing quoted-printable when a header mentions it. CheckForm is strict: it checks the
 * method, the exact Content-Type and the framing of the body, then splits the parts. It compares
 * their names with the rules in order and lets checkPart vet each part's headers.
 * CheckCompactAsciiJson is a separate byte scan of the JSON carried in an upload. Both checkers
 * return an empty string on success and the first broken rule otherwise.
 */
#include "MultipartParser.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

namespace StandIn {

QByteArray QuotedPrintableDecode(const QByteArray &bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '=') {
            out += bytes[i];
            continue;
        }
        // A soft line break "=\r\n" is dropped: i += 2 plus the loop's ++i skip the '=', CR and
        // LF.
        if (bytes.mid(i + 1, 2) == "\r\n") {
            i += 2;
            continue;
        }
        bool ok = false;
        // For "=3D", mid gives "3D" and v is 61, so '=' is written and both digits skipped. A pair
        // that is not hexadecimal, or a '=' near the end, keeps the '=' and copies the following
        // bytes as they are.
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
    // The boundary runs from after "boundary=" (9 bytes) to the end of the header, trimmed, with
    // one pair of surrounding quotes removed.
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    // Starting at the first delimiter skips any preamble before it.
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        int start = pos + delimiter.size();
        // A delimiter followed by "--" is the closing one and ends the loop.
        if (body.mid(start, 2) == "--")
            break;
        start += 2; // CRLF after the delimiter
        // A part ends at CRLF plus the next delimiter. If no further delimiter is found, parsing
        // stops with the parts collected so far.
        const int next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray part = body.mid(start, next - start);
        const int split = part.indexOf("\r\n\r\n");
        FormField field;
        // A part without the blank line is kept with all of its bytes as headers and an empty
        // value.
        field.headers = split < 0 ? part : part.left(split);
        field.rawValue = split < 0 ? QByteArray() : part.mid(split + 4);
        const int nameAt = field.headers.indexOf("name=\"");
        if (nameAt >= 0) {
            const int end = field.headers.indexOf('"', nameAt + 6);
            // For 'form-data; name="username"', nameAt + 6 points past the opening quote and end
            // at the closing one, so the name is "username".
            field.name = QString::fromUtf8(field.headers.mid(nameAt + 6, end - nameAt - 6));
        }
        // The test runs on the lower-cased header block, so any header mentioning
        // quoted-printable, in any case, turns decoding on.
        field.value = field.headers.toLower().contains("quoted-printable") ? QuotedPrintableDecode(field.rawValue)
                                                                           : field.rawValue;
        fields << field;
        // next + 2 points at the next delimiter itself, so the loop's closing check and part
        // search apply to it.
        pos = next + 2;
    }
    return fields;
}

QByteArray FieldValue(const QList<FormField> &fields, const QString &name)
{
    // The first field with that name wins. An absent name gives an empty array, the same as an
    // empty value.
    for (const auto &f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

static QString checkPart(const FormField &field, const FieldRule &rule)
{
    QMap<QByteArray, QByteArray> headers;
    // Each header line has any trailing CR removed. A line with no colon, or starting with one,
    // fails. Names are lower-cased, so one header given twice in different case is still reported.
    for (const QByteArray &line : field.headers.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0)
            return QStringLiteral("field \"%1\": malformed header line").arg(rule.name);
        const QByteArray name = l.left(colon).toLower();
        if (headers.contains(name))
            return QStringLiteral("field \"%1\": header %2 twice").arg(rule.name, QString::fromLatin1(name));
        headers.insert(name, l.mid(colon + 1).trimmed());
    }
    // The disposition must match byte for byte after trimming, e.g. 'form-data; name="password"'.
    // A filename parameter, extra blanks or other quoting fail.
    const QByteArray disposition = "form-data; name=\"" + rule.name.toUtf8() + "\"";
    if (headers.value("content-disposition") != disposition)
        return QStringLiteral("field \"%1\": Content-Disposition must be exactly '%2' (no file name)")
            .arg(rule.name, QString::fromUtf8(disposition));
    // Utf8Text expects "text/plain; charset=utf-8" with 8bit, and PlainText a bare "text/plain"
    // with quoted-printable. Both are compared lower-cased, so "charset=UTF-8" passes.
    const bool utf8 = rule.kind == FieldRule::Utf8Text;
    const QByteArray type = utf8 ? "text/plain; charset=utf-8" : "text/plain";
    const QByteArray encoding = utf8 ? "8bit" : "quoted-printable";
    if (headers.value("content-type").toLower() != type)
        return QStringLiteral("field \"%1\": Content-Type must be '%2'").arg(rule.name, QString::fromLatin1(type));
    if (headers.value("content-transfer-encoding").toLower() != encoding)
        return QStringLiteral("field \"%1\": Content-Transfer-Encoding must be '%2'")
            .arg(rule.name, QString::fromLatin1(encoding));
    // Reached only when the three required headers matched, and names are already unique, so a
    // count above three means an extra header.
    if (headers.size() != 3)
        return QStringLiteral("field \"%1\": only Content-Disposition, Content-Type and Content-Transfer-Encoding "
                              "are allowed")
            .arg(rule.name);
    // A round trip through QString turns invalid UTF-8 into replacement characters, so any
    // difference from the original bytes marks the value as not UTF-8.
    if (utf8 && QString::fromUtf8(field.value).toUtf8() != field.value)
        return QStringLiteral("field \"%1\": value is not UTF-8").arg(rule.name);
    return {};
}

QString CheckForm(const QByteArray &method, const QByteArray &contentType, const QByteArray &body,
                  const QList<FieldRule> &rules, QList<FormField> &fields)
{
    // Cleared first, so a failing call never leaves fields from an earlier call.
    fields.clear();
    if (method != "POST")
        return QStringLiteral("method must be POST, not %1").arg(QString::fromLatin1(method));
    // The whole header must be exactly this: one blank, no quotes, no further parameter, and a
    // boundary of 1 to 70 letters, digits or hyphens.
    static const QRegularExpression typeRule(QStringLiteral("^multipart/form-data; boundary=([A-Za-z0-9-]{1,70})$"));
    const QRegularExpressionMatch m = typeRule.match(QString::fromLatin1(contentType));
    if (!m.hasMatch())
        return QStringLiteral("Content-Type must be 'multipart/form-data; boundary=' with a boundary of [A-Za-z0-9-]");
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    if (!body.startsWith(delimiter + "\r\n"))
        return QStringLiteral("body must begin with the boundary");
    if (!body.endsWith("\r\n" + delimiter + "--\r\n"))
        return QStringLiteral("body must end with the closing boundary");
    // the parts between the first delimiter and the closing one
    const QByteArray inner = body.mid(delimiter.size() + 2, body.size() - 2 * delimiter.size() - 8);
    // inner drops the opening delimiter with its CRLF (delimiter + 2 bytes) and the closing CRLF,
    // delimiter, "--" and CRLF (delimiter + 6). With a 10-byte delimiter and a 100-byte body,
    // inner is bytes 12 to 83, 72 long.
    QList<QByteArray> pieces;
    qsizetype from = 0;
    // Parts are separated by CRLF, delimiter, CRLF. The loop always adds the piece after the last
    // separator, so an empty inner gives one empty piece, which then fails the blank-line check.
    const QByteArray between = "\r\n" + delimiter + "\r\n";
    for (;;) {
        const qsizetype at = inner.indexOf(between, from);
        if (at < 0) {
            pieces << inner.mid(from);
            break;
        }
        pieces << inner.mid(from, at - from);
        from = at + between.size();
    }
    QStringList names;
    for (const QByteArray &piece : pieces) {
        const qsizetype split = piece.indexOf("\r\n\r\n");
        // Unlike ParseMultipart, a part with no blank line after its headers stops the check.
        if (split < 0)
            return QStringLiteral("a part without its blank line after the headers");
        FormField field;
        field.headers = piece.left(split);
        field.rawValue = piece.mid(split + 4);
        const qsizetype nameAt = field.headers.indexOf("name=\"");
        if (nameAt >= 0) {
            const qsizetype end = field.headers.indexOf('"', nameAt + 6);
            field.name = QString::fromUtf8(field.headers.mid(nameAt + 6, end - nameAt - 6));
        }
        field.value = field.headers.toLower().contains("quoted-printable") ? QuotedPrintableDecode(field.rawValue)
                                                                           : field.rawValue;
        names << field.name;
        fields << field;
    }
    QStringList expected;
    for (const FieldRule &r : rules)
        expected << r.name;
    // The names are compared as whole ordered lists, so a missing, extra, repeated or reordered
    // field fails here before any part's headers are examined.
    if (names != expected)
        return QStringLiteral("fields must be exactly %1 in this order, not %2")
            .arg(expected.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    // fields and rules have the same length here, because the names matched the expected list.
    for (int i = 0; i < rules.size(); ++i) {
        const QString error = checkPart(fields[i], rules[i]);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QString CheckCompactAsciiJson(const QByteArray &json)
{
    // The characters allowed after a backslash as one-letter escapes.
    static const QByteArray shortForms = "\"\\/bfnrt";
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const uchar c = uchar(json[i]);
        // Refuses control bytes and every byte above 127; 0x7F itself passes this test.
        if (c < 0x20 || c > 0x7F)
            return QStringLiteral("JSON must be ASCII only (byte %1 at %2)").arg(c).arg(i);
        // Outside strings only the blank is refused here; tabs and line breaks have already failed
        // as control bytes.
        if (!inString) {
            if (c == ' ')
                return QStringLiteral("JSON must be compact (a blank at %1)").arg(i);
            if (c == '"')
                inString = true;
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '/') {
            return QStringLiteral("\"/\" must be escaped (at %1)").arg(i);
        } else if (c == '\\') {
            // A backslash as the last byte reads e as NUL, which is not in shortForms and so ends
            // as an unknown escape.
            const char e = i + 1 < json.size() ? json[i + 1] : '\0';
            if (e == 'u') {
                const QByteArray hex = json.mid(i + 2, 4);
                static const QRegularExpression upper(QStringLiteral("^[0-9A-F]{4}$"));
                // Near the end mid may return fewer than four bytes, which also fails the pattern.
                if (!upper.match(QString::fromLatin1(hex)).hasMatch())
                    return QStringLiteral("\\u needs four upper-case hexadecimal digits (at %1)").arg(i);
                const int code = hex.toInt(nullptr, 16);
                if ((code >= 0x20 && code <= 0x7F) || code == '\b' || code == '\f' || code == '\n' || code == '\r'
                    || code == '\t')
                    return QStringLiteral("\\u%1 where the character or its one-letter escape belongs (at %2)")
                        .arg(QString::fromLatin1(hex))
                        .arg(i);
                // Skips 'u' and the four digits; with the loop's ++i the scan resumes after the
                // escape.
                i += 5;
            } else if (shortForms.contains(e)) {
                // Skips the escaped character, so an escaped quote does not end the string.
                ++i;
            } else {
                return QStringLiteral("unknown escape (at %1)").arg(i);
            }
        }
    }
    return {};
}

} // namespace StandIn
