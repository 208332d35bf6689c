#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// A parsed reply. Numbers keep the text they arrived with and stay distinct from strings,
// so "1" and 1 and true are three different things to the reply readers.
class JsonValue
{
public:
    enum class Type { Undefined, Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    static JsonValue null();
    static JsonValue boolean(bool b);
    static JsonValue number(QString text);
    static JsonValue string(QString text);
    static JsonValue array();
    static JsonValue object();

    Type type() const { return m_type; }
    bool isDefined() const { return m_type != Type::Undefined; }
    bool isObject() const { return m_type == Type::Object; }
    bool isArray() const { return m_type == Type::Array; }
    bool isString() const { return m_type == Type::String; }
    bool isNumber() const { return m_type == Type::Number; }
    bool isTrue() const { return m_type == Type::Bool && m_bool; }

    bool isNull() const { return m_type == Type::Null; }

    // Object members in arrival order; the first of two members with one name wins.
    const JsonValue *member(const QString &name) const;
    bool has(const QString &name) const { return member(name) != nullptr; }
    // The member unless it is absent or null: where a value is required, null is no value.
    const JsonValue *valueOf(const QString &name) const;
    bool hasValue(const QString &name) const { return valueOf(name) != nullptr; }
    const QList<QPair<QString, JsonValue>> &members() const { return m_members; }
    const QList<JsonValue> &items() const { return m_items; }

    // A string's characters, a number's digits, true/false as written; empty for null,
    // arrays and objects.
    QString plainText() const;
    // The value written back as JSON (a string with its quotes).
    QString jsonText() const;

    // plainText() of a member, empty when it is absent.
    QString text(const QString &name) const;

    void append(JsonValue v) { m_items.append(std::move(v)); }
    void insert(QString name, JsonValue v) { m_members.append({std::move(name), std::move(v)}); }

private:
    Type m_type = Type::Undefined;
    bool m_bool = false;
    QString m_text;
    QList<JsonValue> m_items;
    QList<QPair<QString, JsonValue>> m_members;
};

// Deeper nesting than this makes a text unreadable.
constexpr int MaxJsonDepth = 512;

// Parses UTF-8 JSON text (surrounding white space allowed). On failure `ok` is false and an
// undefined value is returned. Null reads as empty text; valueOf() reads it as absent.
JsonValue ParseJson(const QByteArray &utf8, bool *ok = nullptr);

// An object reply counts only when its "success" member is the JSON literal true.
bool IsSuccessReply(const JsonValue &reply);

// ---- writing -----------------------------------------------------------------------------
using JsonPairs = QList<QPair<QString, QString>>;

// A JSON string literal in ASCII only: \" \\ \/ and \b \t \n \f \r, every other character
// below 32 or above 127 as \uXXXX with upper-case hexadecimal digits.
QString JsonStringAscii(const QString &text);
// {"k":"v",...} without blanks; a pair whose value is empty text is left out.
QString JsonObjectAscii(const JsonPairs &pairs);
// [{...},{...}] without blanks.
QString JsonArrayAscii(const QList<JsonPairs> &objects);
