#include "FileVersion.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringList>

#include <cstring>

namespace {

// Kept in the executable so that the update check can read the program's own version.
[[gnu::used]] const char CompiledVersionMarker[] = "VYNVERSION:" VYN_VERSION;

// At most four parts, each a 16-bit number; missing parts read as 0.
QString versionAt(const uchar *p, qsizetype left)
{
    QByteArray text;
    while (left > 0 && ((*p >= '0' && *p <= '9') || *p == '.') && text.size() < 32) {
        text.append(char(*p));
        ++p;
        --left;
    }
    const QList<QByteArray> parts = text.split('.');
    if (text.isEmpty() || parts.size() > 4)
        return {};
    QStringList numbers;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok || n > 0xFFFF)
            return {};
        numbers << QString::number(n);
    }
    while (numbers.size() < 4)
        numbers << QStringLiteral("0");
    return numbers.join(QLatin1Char('.'));
}

} // namespace

namespace Platform {

QString FileVersion(const QString &filePath)
{
    (void)CompiledVersionMarker;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    const uchar *data = file.map(0, file.size());
    QByteArray copy;
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar *>(copy.constData());
    }
    const QByteArrayView all(data, file.size());
    const QByteArrayView marker(VersionMarker, qsizetype(std::strlen(VersionMarker)));
    // The marker's own text (without a version) may also lie in the file: skip such hits.
    for (qsizetype at = all.indexOf(marker); at >= 0; at = all.indexOf(marker, at + 1)) {
        const qsizetype start = at + marker.size();
        const QString version = versionAt(data + start, all.size() - start);
        if (!version.isEmpty())
            return version;
    }
    return {};
}

QString ExecutableSuffix()
{
    return {};
}

} // namespace Platform
