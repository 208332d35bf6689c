/*
 * Provides access to the fixed fields of parts and field mappings by index or column name, and
 * formats numbers as text. TFieldConfig::mapped and TPartRow::value/setValue reach struct members
 * through pointer tables whose order must stay in step with Config::fieldConfigKeys and
 * TPartRow::ColumnNames. FloatText and DecimalText write numbers with the current locale's decimal
 * point, and ItemPriceTexts uses FloatText to derive the price, money and circle-price texts of an
 * item.
 */
#include "uPublicStruct.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

QString &TFieldConfig::mapped(int index)
{
    // The table is rebuilt on each call from this object's own members. Index 0 is PartNo, in the
    // same order as Config::fieldConfigKeys.
    QString *fields[MappedFieldCount] = {
        &FieldConfigValuePartNo,     &FieldConfigValuePartName,  &FieldConfigValueOENo,
        &FieldConfigValuePartNum,    &FieldConfigValuePartUniversalNum, &FieldConfigValueBrand,
        &FieldConfigValuePartModel,  &FieldConfigValuePartUniversalMode, &FieldConfigValueArea,
        &FieldConfigValuePartSpec,   &FieldConfigValueStandard,  &FieldConfigValueMake,
        &FieldConfigValueUnit,       &FieldConfigValueStockAmount, &FieldConfigValueSalePrice1,
        &FieldConfigValueSalePrice2, &FieldConfigValueSalePrice3, &FieldConfigValueSalePrice4,
        &FieldConfigValueSalePrice5};
    // The range check is active only where Q_ASSERT is, so callers must pass 0 to
    // MappedFieldCount-1.
    Q_ASSERT(index >= 0 && index < MappedFieldCount);
    return *fields[index];
}

const QString &TFieldConfig::mapped(int index) const
{
    // The const overload reuses the table of the non-const one and only reads through it.
    return const_cast<TFieldConfig *>(this)->mapped(index);
}

QString SyncState::caption(int state)
{
    switch (state) {
    case NotSynced: return QStringLiteral("未同步");
    case NotListed: return QStringLiteral("未上架");
    case Listed: return QStringLiteral("已上架");
    case Delisted: return QStringLiteral("已下架");
    }
    // Any state outside the four gives an empty caption.
    return {};
}

const QStringList &TPartRow::ColumnNames()
{
    // There are 22 names, and position i pairs with entry i of the pointer table in rowField.
    static const QStringList names = {
        "RowNo", "VynSyncState", "VynSyncStateDesc", "PartNo", "PartName", "OENo", "PartNum",
        "PartUniversalNum", "Brand", "ModeName", "PartUniversalMode", "Area", "PartSpec", "Standard",
        "Make", "Unit", "StockAmount", "SalePrice1", "SalePrice2", "SalePrice3", "SalePrice4", "SalePrice5"};
    return names;
}

static QString *rowField(TPartRow &row, const QString &column)
{
    // Slot 1 is null because VynSyncState is an int. value and setValue handle that column before
    // they get here.
    QString *fields[] = {&row.RowNo,      nullptr,         &row.VynSyncStateDesc, &row.PartNo,
                         &row.PartName,   &row.OENo,       &row.PartNum,          &row.PartUniversalNum,
                         &row.Brand,      &row.ModeName,   &row.PartUniversalMode, &row.Area,
                         &row.PartSpec,   &row.Standard,   &row.Make,             &row.Unit,
                         &row.StockAmount, &row.SalePrice1, &row.SalePrice2,      &row.SalePrice3,
                         &row.SalePrice4, &row.SalePrice5};
    const QStringList &names = TPartRow::ColumnNames();
    // The match ignores case, so "partno" finds PartNo. An unknown column gives null: value then
    // returns empty text and setValue does nothing.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(column, Qt::CaseInsensitive) == 0)
            return fields[i];
    return nullptr;
}

QString TPartRow::value(const QString &column) const
{
    if (column.compare(QLatin1String("VynSyncState"), Qt::CaseInsensitive) == 0)
        return QString::number(VynSyncState);
    const QString *f = rowField(const_cast<TPartRow &>(*this), column);
    return f ? *f : QString();
}

void TPartRow::setValue(const QString &column, const QString &text)
{
    if (column.compare(QLatin1String("VynSyncState"), Qt::CaseInsensitive) == 0) {
        // Text that is not a number sets the state to 0.
        VynSyncState = text.toInt();
        return;
    }
    if (QString *f = rowField(*this, column))
        *f = text;
}

const QStringList &UploadPartItemKeys()
{
    static const QStringList keys = {
        "shopno", "partno", "partname", "partnum", "partuniversalnum", "oeno", "partspec", "modename",
        "partuniversalmode", "brand", "area", "make", "standard", "unit", "stockshowtype", "amount",
        "issaling", "platpriceshowtype", "price", "money", "circlepriceshowtype", "circleprice"};
    return keys;
}

const QStringList &AutoSyncPartItemKeys()
{
    // This is the subset of the upload keys that carries stock, selling and price values, without
    // the descriptive fields.
    static const QStringList keys = {"shopno", "partno", "stockshowtype", "amount", "issaling",
                                     "platpriceshowtype", "price", "money", "circlepriceshowtype",
                                     "circleprice"};
    return keys;
}

static QChar decimalPoint()
{
    const QString p = QLocale().decimalPoint();
    // A locale with a comma separator gives ','. An empty decimal point falls back to '.'.
    return p.isEmpty() ? QLatin1Char('.') : p.front();
}

QString FloatText(double value)
{
    if (!std::isfinite(value))
        throw NotFiniteNumberError();
    if (value == 0)
        return QStringLiteral("0");

    // Round to 15 significant digits first; the notation depends on the rounded value.
    const QString sci = QString::number(value, 'e', 14); // d.dddddddddddddde±XX
    const int ePos = sci.indexOf(QLatin1Char('e'));
    const int exponent = sci.mid(ePos + 1).toInt();
    const bool negative = sci.startsWith(QLatin1Char('-'));
    QString digits = sci.left(ePos);
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out;
    // Exponents from -5 to 14 are written in plain notation. For 0.00012 the exponent is -4,
    // giving "0" + point + "000" + "12".
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out = QStringLiteral("0") + decimalPoint() + QString(-exponent - 1, QLatin1Char('0')) + digits;
        } else if (digits.size() <= exponent + 1) {
            // For 1200 the digits are "12" and the exponent is 3, so two zeros are padded on.
            out = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
        } else {
            out = digits.left(exponent + 1) + decimalPoint() + digits.mid(exponent + 1);
        }
    } else {
        // 1.5e20 gives "1.5E20" and 1e-7 gives "1E-7". A single digit has no decimal point.
        out = digits.left(1);
        if (digits.size() > 1)
            out += decimalPoint() + digits.mid(1);
        out += QLatin1Char('E') + (exponent < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(exponent));
    }
    return negative ? QLatin1Char('-') + out : out;
}

TItemPriceTexts ItemPriceTexts(const QString &platPriceField, double platPriceRate, const QString &circlePriceField,
                               double circlePriceRate, double stock,
                               const std::function<double(const QString &field)> &priceOf)
{
    TItemPriceTexts t;
    if (!platPriceField.isEmpty()) {
        // Money is the unrounded unit price times stock. An empty field name leaves both texts
        // empty and does not call priceOf.
        const double p = priceOf(platPriceField) * platPriceRate;
        t.Price = FloatText(p);
        t.Money = FloatText(p * stock);
    }
    if (!circlePriceField.isEmpty())
        t.CirclePrice = FloatText(priceOf(circlePriceField) * circlePriceRate);
    return t;
}

QString DecimalText(const QString &exactDecimal)
{
    // The pattern allows an optional sign, digits, and '.' or ',' as the separator. Anything else,
    // such as "1e5" or a lone ".", is returned trimmed but otherwise as it was.
    static const QRegularExpression plain(QStringLiteral("^([+-]?)(\\d*)(?:[.,](\\d*))?$"));
    const QString t = exactDecimal.trimmed();
    const auto m = plain.match(t);
    if (t.isEmpty() || !m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return t;
    QString intPart = m.captured(2);
    QString frac = m.captured(3);
    // For example "-007.500" gives int "7" and frac "5", so the result is "-7.5". "-0.00" gives
    // "0" with no sign, and "+3" gives "3".
    while (intPart.size() > 1 && intPart.startsWith(QLatin1Char('0')))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (intPart == QLatin1String("0") && frac.isEmpty())
        return QStringLiteral("0");
    QString out = intPart;
    if (!frac.isEmpty())
        out += decimalPoint() + frac;
    return m.captured(1) == QLatin1String("-") ? QLatin1Char('-') + out : out;
}
