/*
 * Builds a multipart/form-data request body out of text fields and supplies the byte encoders the
 * fields use. Each Add call stores one finished part (its headers, a blank line and the encoded
 * value) in m_parts. body() then frames every part with the boundary and closes the body, and
 * contentType() names that same boundary, so both must come from the same form object.
 * QuotedPrintableEncode over OneBytePerChar gives a plain field its value, and UrlEncodeUtf8 is a
 * separate encoder for form-urlencoded text.
 */
#include "uMultipart.h"

#include <QRandomGenerator>

TMultipartForm::TMultipartForm()
{
    // The array holds 62 characters plus the closing NUL, so bounded(sizeof - 1) draws from the 62
    // and never the NUL. Eight dashes plus 24 drawn characters make a 32-character boundary.
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray b("--------");
    for (int i = 0; i < 24; ++i)
        b += alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
    m_boundary = b;
}

TMultipartForm::TMultipartForm(QByteArray boundary) : m_boundary(std::move(boundary)) {}

static QByteArray dispositionName(const QString &name)
{
    QByteArray n = name.toUtf8();
    // A double quote would end the quoted name early, so it is written as %22. Every other UTF-8
    // byte passes unchanged.
    n.replace('"', "%22");
    return "Content-Disposition: form-data; name=\"" + n + "\"\r\n";
}

void TMultipartForm::AddUtf8Field(const QString &name, const QString &value)
{
    // The part ends without a CRLF because body() adds the line break that goes before the next
    // boundary.
    m_parts << dispositionName(name) + "Content-Type: text/plain; charset=UTF-8\r\n"
                                       "Content-Transfer-Encoding: 8bit\r\n\r\n"
                   + value.toUtf8();
}

void TMultipartForm::AddPlainField(const QString &name, const QString &value)
{
    // Characters above U+00FF become "?" before encoding, so this kind of field cannot carry them.
    m_parts << dispositionName(name) + "Content-Type: text/plain\r\n"
                                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                   + QuotedPrintableEncode(OneBytePerChar(value));
}

QByteArray TMultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray TMultipartForm::body() const
{
    QByteArray out;
    for (const QByteArray &part : m_parts)
        out += "--" + m_boundary + "\r\n" + part + "\r\n";
    out += "--" + m_boundary + "--\r\n";
    return out;
}

QByteArray QuotedPrintableEncode(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    int lineLength = 0;
    auto put = [&](const QByteArray &piece) {
        // A piece is never split, and 75 leaves room for the "=" of a soft break, so no line
        // passes 76 characters and no =XX triple is cut in two.
        if (lineLength + piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    };
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        const bool last = i == bytes.size() - 1;
        // A blank or tab is written literally except as the final byte. For example "a b " gives
        // "a b=20". CR and LF bytes are encoded as =0D and =0A, so they never form hard line
        // breaks.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (literal) {
            put(QByteArray(1, char(c)));
        } else {
            const char enc[3] = {'=', hex[c >> 4], hex[c & 15]};
            put(QByteArray(enc, 3));
        }
    }
    return out;
}

QByteArray OneBytePerChar(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text)
        out += ch.unicode() < 256 ? char(ch.unicode()) : '?';
    return out;
}

QString UrlEncodeUtf8(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Each UTF-8 byte is handled on its own. "é" gives "%C3%A9", "a b" gives "a+b", and a literal
    // "+" gives "%2B".
    for (const char byte : text.toUtf8()) {
        const uchar c = uchar(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || QByteArrayView("!$'()*-._@").contains(char(c))) {
            out += QLatin1Char(char(c));
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}
