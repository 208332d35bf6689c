/*
 * Parses UTF-8 JSON into JsonValue trees and writes trees, and flat lists of name/value pairs,
 * back as JSON text. ParseJson strips a leading BOM and feeds RapidJSON's iterative SAX reader
 * into TreeBuilder, which keeps each open array or object on its own stack together with that
 * container's pending key. It then checks that only white space follows the value. Numbers are
 * kept as their source text. The factory functions set the type tag on a fresh JsonValue, and name
 * lookups scan members in insertion order.
 */
#include "uJson.h"

#include <rapidjson/reader.h>

#include <QStringDecoder>

#include <vector>

JsonValue JsonValue::null()
{
    JsonValue v;
    v.m_type = Type::Null;
    return v;
}

JsonValue JsonValue::boolean(bool b)
{
    JsonValue v;
    v.m_type = Type::Bool;
    v.m_bool = b;
    return v;
}

JsonValue JsonValue::number(QString text)
{
    JsonValue v;
    v.m_type = Type::Number;
    v.m_text = std::move(text);
    return v;
}

JsonValue JsonValue::string(QString text)
{
    JsonValue v;
    v.m_type = Type::String;
    v.m_text = std::move(text);
    return v;
}

JsonValue JsonValue::array()
{
    JsonValue v;
    v.m_type = Type::Array;
    return v;
}

JsonValue JsonValue::object()
{
    JsonValue v;
    v.m_type = Type::Object;
    return v;
}

const JsonValue *JsonValue::member(const QString &name) const
{
    // With duplicate names the first member wins; a missing name gives nullptr.
    for (const auto &m : m_members)
        if (m.first == name)
            return &m.second;
    return nullptr;
}

const JsonValue *JsonValue::valueOf(const QString &name) const
{
    const JsonValue *v = member(name);
    // A member that is present but null counts as absent here, unlike with member().
    return v && v->m_type != Type::Null ? v : nullptr;
}

QString JsonValue::text(const QString &name) const
{
    const JsonValue *v = member(name);
    // A missing member and a null one both give empty text, as do arrays and objects.
    return v ? v->plainText() : QString();
}

QString JsonValue::plainText() const
{
    switch (m_type) {
    case Type::Bool:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Number:
    case Type::String:
        return m_text;
    default:
        return {};
    }
}

// A JSON string literal; asciiOnly is the upload lists' form ("\/" and everything above 127
// as \uXXXX), otherwise characters above 127 stay as they are.
static QString quoteJson(const QString &text, bool asciiOnly)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            if (u == '/' && asciiOnly) {
                out += QLatin1String("\\/");
            } else if (u < 32 || (u > 127 && asciiOnly)) {
                out += QLatin1String("\\u");
                out += QLatin1Char(hex[(u >> 12) & 15]);
                out += QLatin1Char(hex[(u >> 8) & 15]);
                out += QLatin1Char(hex[(u >> 4) & 15]);
                out += QLatin1Char(hex[u & 15]);
            } else {
                out += c;
            }
        }
    }
    return out + QLatin1Char('"');
}

QString JsonValue::jsonText() const
{
    switch (m_type) {
    case Type::String:
        return quoteJson(m_text, false);
    case Type::Array: {
        QStringList parts;
        for (const auto &i : m_items)
            parts << i.jsonText();
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case Type::Object: {
        QStringList parts;
        for (const auto &m : m_members)
            parts << quoteJson(m.first, false) + QLatin1Char(':') + m.second.jsonText();
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    // Undefined writes as empty text, while Null writes as the literal null.
    case Type::Undefined:
        return {};
    case Type::Null:
        return QStringLiteral("null");
    default:
        // Bool writes true or false; a Number writes its kept source text unchanged, so "1.50"
        // stays 1.50.
        return plainText();
    }
}

namespace {

// A string's text as sent: unlike QString::fromUtf8, a leading U+FEFF is kept.
QString utf8Text(const char *s, rapidjson::SizeType len)
{
    // A fresh decoder per string applies the BOM rule to every string and key, not only at the
    // start of the document.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(s, qsizetype(len)));
}

// Builds JsonValue trees from RapidJSON's SAX events, on a stack of its own: the reader runs
// iteratively, so neither parsing nor building recurses however deep the text nests.
struct TreeBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder>
{
    std::vector<JsonValue> stack;
    std::vector<QString> keys;
    JsonValue root;

    bool put(JsonValue v)
    {
        // The first finished value seen with nothing open becomes the root. Inside an array the
        // value is appended; inside an object it is stored under the key last set by Key().
        if (stack.empty()) {
            root = std::move(v);
        } else if (stack.back().isArray()) {
            stack.back().append(std::move(v));
        } else {
            stack.back().insert(keys.back(), std::move(v));
        }
        return true;
    }
    bool open(JsonValue v)
    {
        // Returning false makes RapidJSON stop with an error, so input nested deeper than
        // MaxJsonDepth makes ParseJson fail.
        if (stack.size() >= size_t(MaxJsonDepth))
            return false;
        stack.push_back(std::move(v));
        // Each open container has its own key slot, so a key pending in an outer object survives
        // an inner object.
        keys.emplace_back();
        return true;
    }
    bool Null() { return put(JsonValue::null()); }
    bool Bool(bool b) { return put(JsonValue::boolean(b)); }
    bool RawNumber(const char *s, rapidjson::SizeType len, bool)
    {
        return put(JsonValue::number(utf8Text(s, len)));
    }
    bool String(const char *s, rapidjson::SizeType len, bool)
    {
        return put(JsonValue::string(utf8Text(s, len)));
    }
    bool StartObject() { return open(JsonValue::object()); }
    bool Key(const char *s, rapidjson::SizeType len, bool)
    {
        keys.back() = utf8Text(s, len);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        // The finished container is popped before put(), so it goes to its parent, or becomes the
        // root.
        JsonValue v = std::move(stack.back());
        stack.pop_back();
        keys.pop_back();
        return put(std::move(v));
    }
    bool StartArray() { return open(JsonValue::array()); }
    bool EndArray(rapidjson::SizeType)
    {
        // An array closes exactly as an object does; the count RapidJSON passes is not used.
        return EndObject(0);
    }
};

} // namespace

JsonValue ParseJson(const QByteArray &utf8, bool *ok)
{
    // A copy, so that the BOM can be removed without touching the caller's bytes.
    QByteArray bytes = utf8;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    TreeBuilder builder;
    rapidjson::Reader reader;
    // The stream reads up to the NUL that QByteArray keeps after its data. An embedded NUL
    // therefore ends the text early, and the trailing check then fails on it.
    rapidjson::StringStream stream(bytes.constData());
    // StopWhenDone stops after the first complete value instead of rejecting trailing text, so the
    // loop below decides what may follow.
    const auto result = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag
                                     | rapidjson::kParseStopWhenDoneFlag>(stream, builder);
    bool good = !result.IsError();
    if (good) {
        // only white space may follow the value
        for (qsizetype i = qsizetype(stream.Tell()); i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                good = false;
                break;
            }
        }
    }
    if (ok)
        *ok = good;
    // On failure the partly built tree is dropped.
    return good ? builder.root : JsonValue();
}

bool IsSuccessReply(const JsonValue &reply)
{
    const JsonValue *success = reply.isObject() ? reply.member(QStringLiteral("success")) : nullptr;
    return success && success->isTrue();
}

QString JsonStringAscii(const QString &text)
{
    return quoteJson(text, true);
}

QString JsonObjectAscii(const JsonPairs &pairs)
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &p : pairs) {
        // A pair with an empty value is left out altogether; if every pair is empty the result is
        // "{}".
        if (p.second.isEmpty())
            continue;
        if (!first)
            out += QLatin1Char(',');
        first = false;
        out += JsonStringAscii(p.first) + QLatin1Char(':') + JsonStringAscii(p.second);
    }
    return out + QLatin1Char('}');
}

QString JsonArrayAscii(const QList<JsonPairs> &objects)
{
    QStringList parts;
    for (const auto &o : objects)
        parts << JsonObjectAscii(o);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
