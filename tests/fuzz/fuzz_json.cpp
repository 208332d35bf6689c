// The reply reader on any bytes: it never crashes, never recurses without bound, and what it
// reads it writes back to a text that reads the same. The upload list writer's output always
// keeps the rules the platform reads it by.
#include "MultipartParser.h"
#include "uJson.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    bool ok = false;
    const JsonValue value = ParseJson(bytes, &ok);
    if (ok != value.isDefined())
        __builtin_trap();
    if (ok) {
        const QString text = value.jsonText();
        bool again = false;
        const JsonValue reread = ParseJson(text.toUtf8(), &again);
        if (!again || reread.jsonText() != text)
            __builtin_trap();
    }

    const QString asText = QString::fromUtf8(bytes);
    const QString list = JsonArrayAscii({{{QStringLiteral("partno"), asText}, {QStringLiteral("partname"), asText}}});
    if (!StandIn::CheckCompactAsciiJson(list.toUtf8()).isEmpty())
        __builtin_trap();
    bool listOk = false;
    const JsonValue items = ParseJson(list.toUtf8(), &listOk);
    if (!listOk || items.items().size() != 1 || items.items()[0].text(QStringLiteral("partno")) != asText)
        __builtin_trap();
    return 0;
}
