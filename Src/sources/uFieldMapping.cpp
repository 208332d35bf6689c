/*
 * Holds the per-product tables behind column mapping for the three products: the source columns
 * each one offers, its 19 default columns in field order, and the combo labels and object names
 * shared by all of them. A product code becomes a table index through productIndex. Unknown codes
 * get one shared empty list, so a caller that loops over the result does nothing. Stored turns a
 * value into empty text when it is the "无" entry or no regular identifier. ReadStored applies it
 * to each field read from the product's configuration section, so a stored mapping holds only
 * names a statement can use.
 */
#include "uFieldMapping.h"

#include "uPublicFunction.h"
#include "uSqlIdentifier.h"

namespace FieldMapping {

namespace {

// Index into the three static tables of Vocabulary and Defaults, in the order Quarn, Bossed,
// SiHui; -1 sends any other code to the empty list.
int productIndex(const QString &softType)
{
    if (softType == SoftType::LocalQuarn)
        return 0;
    if (softType == SoftType::Bossed)
        return 1;
    if (softType == SoftType::SiHui)
        return 2;
    return -1;
}

// Static so the returned reference stays valid after the call; it serves every unknown product
// code.
const QStringList &none()
{
    static const QStringList empty;
    return empty;
}

} // namespace

const QStringList &Vocabulary(const QString &softType)
{
    // The columns offered for selection, not in field order: Bossed has 14 and SiHui 15, against
    // Quarn's 19.
    static const QStringList lists[3] = {
        {"PartNo", "PartName", "OENo", "PartNum", "PartUniversalNum", "Brand", "ModeName", "PartUniversalMode",
         "Area", "PartSpec", "Standard", "Make", "Unit", "Amount", "SalePrice1", "SalePrice2", "SalePrice3",
         "SalePrice4", "SalePrice5"},
        {"peij_no", "peij_mc", "peij_th", "peij_th_ty", "peij_cx", "peij_cx_ty", "peij_cd", "peij_pp", "peij_jk",
         "peij_dw", "peij_kc", "jiag_x1", "jiag_x2", "jiag_x3"},
        {"PartCode", "PartName", "Spec", "SpecialType", "CommonSpecialType", "CarType", "CommonCarType", "Brand",
         "Produce", "Import", "Unit", "Amount", "OutPrice1", "OutPrice2", "OutPrice3"}};
    const int i = productIndex(softType);
    return i < 0 ? none() : lists[i];
}

const QStringList &Defaults(const QString &softType)
{
    // Each list has 19 entries in field order, so entry i is the default of field i and empty text
    // means none. Letter case need not match Vocabulary, for example "Peij_No" here against
    // "peij_no" there.
    static const QStringList lists[3] = {
        {"PartNo", "PartName", "OENo", "PartNum", "PartUniversalNum", "Brand", "ModeName", "PartUniversalMode",
         "Area", "PartSpec", "Standard", "Make", "Unit", "Amount", "SalePrice1", "SalePrice2", "SalePrice3",
         "SalePrice4", "SalePrice5"},
        {"Peij_No", "Peij_Mc", "", "Peij_Th", "Peij_TH_Ty", "Peij_PP", "Peij_Cx", "Peij_Cx_Ty", "Peij_Cd", "", "",
         "Peij_Jk", "Peij_Dw", "Peij_Kc", "Jiag_x1", "Jiag_x2", "Jiag_x3", "", ""},
        {"PartCode", "PartName", "", "SpecialType", "CommonSpecialType", "Brand", "CarType", "CommonCarType",
         "Produce", "Spec", "", "Import", "Unit", "Amount", "OutPrice1", "OutPrice2", "OutPrice3", "", ""}};
    const int i = productIndex(softType);
    return i < 0 ? none() : lists[i];
}

QString PartNoDefault(const QString &softType)
{
    // An unknown product has an empty list, so value(0) yields empty text instead of reading out
    // of range.
    return Defaults(softType).value(0);
}

const QStringList &Labels()
{
    static const QStringList labels = {
        "配件编码：", "配件名称：", "OE    号：", "零 件 号：", "通用件号：", "配件品牌：", "配件车型：",
        "通用车型：", "配件产地：", "配件规格：", "配件标准：", "配件品质：", "销售单位：", "配件库存：",
        "销售价格1",  "销售价格2",  "销售价格3",  "销售价格4",  "销售价格5"};
    return labels;
}

const QStringList &ComboNames()
{
    static const QStringList names = {
        "rzCmbPartNo",     "rzCmbPartName",   "rzCmbOENo",      "rzCmbPartNum",         "rzCmbPartUniversalNum",
        "rzCmbBrand",      "rzCmbPartModel",  "rzCmbPartUniversalMode", "rzCmbArea",    "rzCmbPartSpec",
        "rzCmbStandard",   "rzCmbMake",       "rzCmbUnit",      "rzCmbStockAmount",     "rzCmbSalePrice1",
        "rzCmbSalePrice2", "rzCmbSalePrice3", "rzCmbSalePrice4", "rzCmbSalePrice5"};
    return names;
}

QString Stored(const QString &value)
{
    // a name that cannot stand in a statement as it is maps nothing
    return value == NotMapped || !IsSqlRegularIdentifier(value) ? QString() : value;
}

// Example: field 2 has the label "OE    号："; removing the spaces and the full-width colon leaves
// "OE号" for the message. An out-of-range field gives an empty label.
QString InvalidColumnMessage(int field, const QString &value)
{
    QString label = Labels().value(field);
    label.remove(QLatin1Char(' '));
    label.remove(QStringLiteral("："));
    return QStringLiteral("%1的列名“%2”无效：列名只能由字母、数字和 _ @ # $ 组成，不能以数字或 $ 开头，也不能是保留字！")
        .arg(label, value);
}

TFieldConfig ReadStored(const QString &softType, const QString &partNoDefault)
{
    TFieldConfig config;
    config.SoftType = softType;
    const QString section = Config::connectionSection(softType);
    const QStringList &keys = Config::fieldConfigKeys();
    // Only field 0, the part number, falls back to a product default. Every other missing key
    // reads as empty, which means not mapped, and each value still passes through Stored.
    for (int i = 0; i < TFieldConfig::MappedFieldCount; ++i)
        config.mapped(i) = Stored(ReadConfigString(section, keys[i], i == 0 ? partNoDefault : QString()));
    return config;
}

TFieldConfig ReadStored(const QString &softType)
{
    return ReadStored(softType, PartNoDefault(softType));
}

} // namespace FieldMapping
