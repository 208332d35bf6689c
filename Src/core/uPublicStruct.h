#pragma once

#include "uErrors.h"

#include <QString>
#include <QStringList>

#include <functional>

// The source column mapped to each platform field; empty = not mapped.
struct TFieldConfig
{
    QString SoftType;
    QString SoftVersion;
    QString FieldConfigValuePartNo;
    QString FieldConfigValuePartName;
    QString FieldConfigValueOENo;
    QString FieldConfigValuePartNum;
    QString FieldConfigValuePartUniversalNum;
    QString FieldConfigValueBrand;
    QString FieldConfigValuePartModel;
    QString FieldConfigValuePartUniversalMode;
    QString FieldConfigValueArea;
    QString FieldConfigValuePartSpec;
    QString FieldConfigValueStandard;
    QString FieldConfigValueMake;
    QString FieldConfigValueUnit;
    QString FieldConfigValueStockAmount;
    QString FieldConfigValueSalePrice1;
    QString FieldConfigValueSalePrice2;
    QString FieldConfigValueSalePrice3;
    QString FieldConfigValueSalePrice4;
    QString FieldConfigValueSalePrice5;

    // The 19 mapped columns in the order of the "Config.ini" mapping keys.
    static constexpr int MappedFieldCount = 19;
    QString &mapped(int index);
    const QString &mapped(int index) const;

    bool operator==(const TFieldConfig &) const = default;
};

// Source-software codes.
namespace SoftType {
inline const QString LocalQuarn = QStringLiteral("0");
inline const QString Bossed = QStringLiteral("1");
inline const QString SiHui = QStringLiteral("2");
inline const QString NetQuarn = QStringLiteral("3"); // timed publication only
} // namespace SoftType

// "platpriceshowtype", "circlepriceshowtype", "stockshowtype"
constexpr int ShowTypeShow = 0;
constexpr int ShowTypeHide = 1;
// "issaling"
constexpr int SyncTypeOnlySync = 0;
constexpr int SyncTypeSyncAndShelfToUp = 1;

// What a timed pass sends of the price and stock: each shown or hidden, the price fields
// ("SalePrice1" to "SalePrice5"; empty: price not sent) and their rates.
struct TSyncPriceOptions {
    int SyncPlatPriceType = ShowTypeShow;
    int SyncCirclePriceType = ShowTypeShow;
    int SyncStockAmountType = ShowTypeShow;
    double SyncPlatPriceRate = 1.0;
    double SyncCirclePriceRate = 1.0;
    QString PlatPriceField;
    QString CirclePriceField;
};

// Publication states and their captions.
namespace SyncState {
constexpr int NotSynced = 0;
constexpr int NotListed = 1;
constexpr int Listed = 2;
constexpr int Delisted = 3;
QString caption(int state); // "未同步", "未上架", "已上架", "已下架"
} // namespace SyncState

// One row of a result grid: the columns every source delivers, in the order of the local
// search query. Stock and prices hold their exact decimal text; empty text is a null value.
struct TPartRow
{
    QString RowNo;
    int VynSyncState = 0;
    QString VynSyncStateDesc;
    QString PartNo;
    QString PartName;
    QString OENo;
    QString PartNum;
    QString PartUniversalNum;
    QString Brand;
    QString ModeName;
    QString PartUniversalMode;
    QString Area;
    QString PartSpec;
    QString Standard;
    QString Make;
    QString Unit;
    QString StockAmount;
    QString SalePrice1;
    QString SalePrice2;
    QString SalePrice3;
    QString SalePrice4;
    QString SalePrice5;

    // The column names above, in order.
    static const QStringList &ColumnNames();
    // A column's value as text by name (letter case ignored); empty for an unknown name.
    QString value(const QString &column) const;
    void setValue(const QString &column, const QString &text);

    bool operator==(const TPartRow &) const = default;
};

// Key order of one part of a manual upload and of a timed upload.
const QStringList &UploadPartItemKeys();
const QStringList &AutoSyncPartItemKeys();

// A price, money or circle price that came out as no finite number: the platform would take
// "NAN" or "INF" for a price, so such a value is never sent.
class NotFiniteNumberError : public ActionError
{
public:
    NotFiniteNumberError() : ActionError(QStringLiteral("价格或金额超出范围，无法发布！")) {}
};

// General number text: at most 15 significant digits, fixed notation for 0 and for
// magnitudes from 0.00001 with at most 15 integer digits, otherwise scientific; trailing
// zeros dropped; the user's decimal separator. NotFiniteNumberError for NaN and infinities.
QString FloatText(double value);

// Runs `build` for the item of part `partNo`; a price or money of it that is no finite
// number ends the upload with a message that names the part.
template <typename Build> auto ForPartItem(const QString &partNo, Build &&build) -> decltype(build())
{
    try {
        return build();
    } catch (const NotFiniteNumberError &) {
        throw ActionError(QStringLiteral("配件“%1”的价格或金额超出范围，无法发布！").arg(partNo));
    }
}

// The price texts of an upload item: "price" is the platform price times its rate, "money"
// that times the stock, "circleprice" the circle price times its rate; "0" where no price
// field is chosen. `priceOf` reads a chosen field's price and is asked for nothing else.
struct TItemPriceTexts {
    QString Price = QStringLiteral("0");
    QString Money = QStringLiteral("0");
    QString CirclePrice = QStringLiteral("0");
};
TItemPriceTexts ItemPriceTexts(const QString &platPriceField, double platPriceRate, const QString &circlePriceField,
                               double circlePriceRate, double stock,
                               const std::function<double(const QString &field)> &priceOf);

// The exact decimal text of a number given as decimal digits ("12.500000" -> "12.5"): no
// exponent, no thousands separators, the user's decimal separator, "0" for zero. Text that
// is no plain decimal number is returned trimmed as it came.
QString DecimalText(const QString &exactDecimal);
