/*
 * Builds the SQL Server statements that search the part tables of the local products and turns
 * their results into pager text and row structs. LocalProductSql holds one precomputed set of
 * statement pieces per product, built once. The statement builders combine those pieces with the
 * user's column mapping: a mapped column replaces the product's fixed column, and an empty mapping
 * falls back to it. The data and count statements share LocalJoins and LocalConditionList, so both
 * filter the same rows. The paging helpers turn the page size and page number into a row window
 * and the labels and button states around it.
 */
#include "uLocalSearchSql.h"

#include "uFieldMapping.h"
#include "uPublicFunction.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtNumeric>

namespace {

// %1 takes the table name. States 0 to 3 become their descriptions and any other value becomes
// empty text, under the alias VynSyncStateDesc that the outer statement selects.
const QString StateCase = QStringLiteral(
    "Case %1.VynSyncState when 0 then '未同步' when 1 then '未上架' when 2 then '已上架' when 3 then '已下架' else '' end "
    "VynSyncStateDesc");

// Result-column aliases in criterion order. Entry f must be the field returned by case f of
// mappedCriterionColumn, because a mapped column is selected under aliases()[f].
const QStringList &aliases()
{
    static const QStringList a = {"PartName", "PartNum", "PartUniversalNum", "OENo",     "ModeName", "PartUniversalMode",
                                  "Brand",    "Area",    "Make",             "PartSpec", "Standard"};
    return a;
}

// Any index past the listed cases, including the last criterion, returns the Standard mapping.
const QString &mappedCriterionColumn(const TFieldConfig &m, int field)
{
    switch (field) {
    case cfPartName: return m.FieldConfigValuePartName;
    case cfPartNum: return m.FieldConfigValuePartNum;
    case cfPartUniversalNum: return m.FieldConfigValuePartUniversalNum;
    case cfOENo: return m.FieldConfigValueOENo;
    case cfModeName: return m.FieldConfigValuePartModel;
    case cfPartUniversalMode: return m.FieldConfigValuePartUniversalMode;
    case cfBrand: return m.FieldConfigValueBrand;
    case cfArea: return m.FieldConfigValueArea;
    case cfMake: return m.FieldConfigValueMake;
    case cfPartSpec: return m.FieldConfigValuePartSpec;
    default: return m.FieldConfigValueStandard;
    }
}

// k is zero-based: 0 is SalePrice1, and any k of 4 or more gives SalePrice5.
const QString &mappedPrice(const TFieldConfig &m, int k)
{
    switch (k) {
    case 0: return m.FieldConfigValueSalePrice1;
    case 1: return m.FieldConfigValueSalePrice2;
    case 2: return m.FieldConfigValueSalePrice3;
    case 3: return m.FieldConfigValueSalePrice4;
    default: return m.FieldConfigValueSalePrice5;
    }
}

// The if not exists test makes the statement harmless to repeat: it adds VynSyncState as a
// non-null int with default 0 only when the user table lacks that column. The default constraint
// is named after the table, for example DF_PartsInfo_VynSyncState.
QString stateColumnStatement(const QString &table)
{
    return QStringLiteral("if not exists(select 1 from syscolumns c inner join sysobjects o on c.id = o.id where o.xtype = "
                          "'U' and o.name = '%1' and c.name = 'VynSyncState') begin   ALTER TABLE dbo.%1 ADD VynSyncState "
                          "int NOT NULL CONSTRAINT DF_%1_VynSyncState DEFAULT 0 end ")
        .arg(table);
}

// The pieces that name only the part table and its part-number column.
void setPartTablePieces(TLocalProductSql &s, const QString &partNoColumn)
{
    // The reference reads s.partTable, so partTable must be set before this function is called.
    const QString &t = s.partTable;
    s.mappedColumnPrefix = ", " + t + ".";
    s.mappedCriterionPrefix = " and " + t + ".";
    s.partNoCriterion = " and " + t + "." + partNoColumn + " like '%";
    s.stateOne = " and " + t + ".VynSyncState = ";
    s.stateListedOrNot = " and (" + t + ".VynSyncState = 1 or " + t + ".VynSyncState = 2) ";
    s.fromPiece = " from " + t + " ";
    s.countHead = "select count(1) total from " + t + " ";
}

// Quarn's part table uses the platform's own column names, so each unmapped piece is the alias
// itself, selected plainly and searched with like.
TLocalProductSql quarn()
{
    TLocalProductSql s;
    s.softType = SoftType::LocalQuarn;
    s.partTable = "PartsInfo";
    s.partNoDefault = "PartNo";
    s.head = "PartsInfo.VynSyncState, " + StateCase.arg("PartsInfo") + ",PartsInfo.Rid, PartsInfo.PartNo";
    setPartTablePieces(s, "PartNo");
    // For example f = 0 gives ", PartsInfo.PartName" and " and PartsInfo.PartName like '%".
    for (int f = 0; f < CriterionFieldCount; ++f) {
        s.unmappedSelect[f] = ", PartsInfo." + aliases()[f];
        s.unmappedCriterion[f] = " and PartsInfo." + aliases()[f] + " like '%";
    }
    s.unmappedUnit = ", PartsInfo.Unit";
    s.stockSourceWarehouse = "PartsStock";
    s.stockSourceAll = "PartsStockTotal";
    s.stockColumn = "Amount";
    s.priceSource = "PartsInfoExpandPrice";
    // Prices come from PartsInfoExpandPrice, which companyJoinHead joins per company; isnull turns
    // a part with no price row into 0.0.
    for (int k = 1; k <= 5; ++k)
        s.unmappedPrice[k - 1] = QStringLiteral(", isnull(PartsInfoExpandPrice.SalePrice%1,0.0) SalePrice%1").arg(k);
    s.warehouseJoinHead = "left join PartsStock on PartsInfo.PartNo = PartsStock.PartNo and PartsStock.StockNo = '";
    s.allWarehousesJoin = "left join PartsStockTotal on PartsInfo.PartNo = PartsStockTotal.PartNo ";
    s.companyJoinHead = "left join PartsInfoExpandPrice on PartsInfo.PartNo = PartsInfoExpandPrice.PartNo and "
                        "PartsInfoExpandPrice.CompNo = '";
    s.companyQuery = "select CompNo, CompName from Company order by CompNo ";
    // The first row of the derived table is the entry with an empty StockNo, which LocalJoins
    // reads as all warehouses. The company code and the closing ") c " are appended by
    // LocalWarehouseQuery.
    s.warehouseQueryHead = "select c.StockNo, c.StockName from (select 0 Rid, '' StockNo, '全部仓库总数量' StockName union "
                           "all select a.rid, a.StockNo, b.CompName+':'+a.StockName StockName from StockInfo a inner join "
                           "Company b on a.CompNo = b.CompNo where a.CompNo = ";
    s.warehouseQueryOrder = "order by c.Rid ";
    return s;
}

// wd selects between the two Bossed variants. With wd, stock can be summed across companies and
// prices are joined per company. Without it there is one fixed price join and no company list.
TLocalProductSql bossed(bool wd)
{
    TLocalProductSql s;
    s.softType = SoftType::Bossed;
    s.partTable = "Kucshp_Info";
    s.partNoDefault = wd ? "PartNo" : "Peij_No";
    // The product's Reco_No1 and Peij_No are aliased to Rid and PartNo, the names the outer
    // statement orders by and selects.
    s.head = "Kucshp_Info.VynSyncState, " + StateCase.arg("Kucshp_Info")
             + ", Kucshp_Info.Reco_No1 Rid, Kucshp_Info.Peij_No PartNo";
    setPartTablePieces(s, "Peij_No");
    // Bossed has no OE number, spec or standard column, so those fields select empty text unless
    // mapped.
    s.unmappedSelect = {", Kucshp_Info.Peij_Mc PartName",
                        ", Kucshp_Info.Peij_Th PartNum",
                        ", Kucshp_Info.Peij_Th_Ty PartUniversalNum",
                        ", '' OENo",
                        ", Kucshp_Info.Peij_Cx ModeName",
                        ", Kucshp_Info.Peij_Cx_Ty PartUniversalMode",
                        ", Kucshp_Info.Peij_PP Brand",
                        ", Kucshp_Info.Peij_Cd Area",
                        ", Kucshp_Info.Peij_Jk Make",
                        ", '' PartSpec",
                        ", '' Standard"};
    // An empty piece means the field cannot be searched unless mapped: LocalConditionList then
    // skips its text.
    s.unmappedCriterion = {" and Kucshp_Info.Peij_Mc like '%",
                           " and Kucshp_Info.Peij_Th like '%",
                           " and Kucshp_Info.Peij_Th_Ty like '%",
                           QString(),
                           " and Kucshp_Info.Peij_cx like '%",
                           " and Kucshp_Info.Peij_Cx_Ty like '%",
                           " and Kucshp_Info.Peij_PP like '%",
                           " and Kucshp_Info.Peij_cd like '%",
                           " and Kucshp_Info.Peij_Jk like '%",
                           QString(),
                           QString()};
    s.unmappedUnit = ", Kucshp_Info.Peij_Dw Unit";
    s.stockSourceWarehouse = "Kucshp_Fl";
    s.stockSourceAll = wd ? "Kucshp_ZkSum" : "Kucshp_Zk";
    s.stockColumn = "Peij_Kc";
    s.priceSource = "Kucshp_Zk";
    // Bossed has only three price columns, so SalePrice4 and SalePrice5 are typed zero constants
    // unless mapped.
    s.unmappedPrice = {", isnull(Kucshp_Zk.Jiag_x1,0.0) SalePrice1", ", isnull(Kucshp_Zk.Jiag_x2,0.0) SalePrice2",
                       ", isnull(Kucshp_Zk.Jiag_x3,0.0) SalePrice3", ", Convert(numeric(24,6),0.0) SalePrice4",
                       ", Convert(numeric(24,6),0.0) SalePrice5"};
    s.warehouseJoinHead = "left join Kucshp_Fl on Kucshp_Info.Peij_No = Kucshp_Fl.Peij_No and Kucshp_Fl.Cangk_Dm = '";
    if (wd) {
        // The derived table sums Peij_kc per part over all Kucshp_Zk rows, giving one row per part
        // under the name Kucshp_ZkSum that stockSourceAll refers to.
        s.allWarehousesJoin = QStringLiteral("left join (select Peij_No, isnull(sum(isnull(Peij_kc,0.0)),0.0) Peij_kc ")
                              + "from Kucshp_Zk Group By Peij_No) Kucshp_ZkSum on Kucshp_Info.Peij_No = Kucshp_ZkSum.Peij_No ";
        s.companyJoinHead = "left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No and Kucshp_Zk.GongSiNo = '";
        s.companyQuery = "select GongSiNo CompNo, GongSiMc CompName from Sm_GongSi order by GongSiNo ";
        s.warehouseQueryHead = "select c.StockNo, c.StockName from (select '' StockNo, '全部仓库总数量' StockName union all "
                               "select a.Cangk_dm StockNo, a.Cangk_mc StockName from sm_cangk a where "
                               "cangk_CanUsedInGongSi = ";
        s.warehouseQueryOrder = "order by c.StockNo ";
    } else {
        // Without company joins, this join supplies Kucshp_Zk for the stock and price columns, and
        // it comes first in every join list.
        s.fixedJoin = "left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No ";
        s.hasCompanies = false;
        // A complete statement that ignores the company code, because this variant has no company
        // list.
        s.warehouseQueryWhole = "select c.StockNo, c.StockName from (select '' StockNo, '全部仓库总数量' StockName union all "
                                "select a.Cangk_dm StockNo, a.Cangk_mc StockName from sm_cangk a) c order by c.StockNo ";
    }
    return s;
}

// SiHui joins stock and prices through InnerCode rather than the part code, and it keeps prices
// per unit.
TLocalProductSql siHui()
{
    TLocalProductSql s;
    s.softType = SoftType::SiHui;
    s.partTable = "tbInfoPart";
    s.partNoDefault = "PartCode";
    s.head = "tbInfoPart.VynSyncState, " + StateCase.arg("tbInfoPart") + ",tbInfoPart.ID Rid, tbInfoPart.PartCode PartNo";
    setPartTablePieces(s, "PartCode");
    s.unmappedSelect = {", tbInfoPart.PartName",
                        ", tbInfoPart.SpecialType PartNum",
                        ", tbInfoPart.CommonSpecialType PartUniversalNum",
                        ", '' OENo",
                        ", tbInfoPart.CarType ModeName",
                        ", tbInfoPart.CommonCarType PartUniversalMode",
                        ", tbInfoPart.Brand",
                        ", tbInfoPart.Produce Area",
                        ", tbInfoPart.Import Make",
                        ", isnull(tbInfoPart.Spec,'') PartSpec",
                        ", '' Standard"};
    s.unmappedCriterion = {" and tbInfoPart.PartName like '%",
                           " and tbInfoPart.SpecialType like '%",
                           " and tbInfoPart.CommonSpecialType like '%",
                           QString(),
                           " and tbInfoPart.CarType like '%",
                           " and tbInfoPart.CommonCarType like '%",
                           " and tbInfoPart.Brand like '%",
                           " and tbInfoPart.Produce like '%",
                           " and tbInfoPart.Import like '%",
                           " and tbInfoPart.Spec like '%",
                           QString()};
    s.unmappedUnit = ", tbInfoPart.Unit";
    s.stockSourceWarehouse = "tbStorageSub";
    s.stockSourceAll = "tbStorageSubSum";
    s.stockColumn = "Amount";
    s.priceSource = "tbInfoPartUnitsPrice";
    s.unmappedPrice = {", isnull(tbInfoPartUnitsPrice.OutPrice1,0.0) SalePrice1",
                       ", isnull(tbInfoPartUnitsPrice.OutPrice2,0.0) SalePrice2",
                       ", isnull(tbInfoPartUnitsPrice.OutPrice3,0.0) SalePrice3", ", Convert(numeric(24,6),0.0) SalePrice4",
                       ", Convert(numeric(24,6),0.0) SalePrice5"};
    s.warehouseJoinHead = "left join tbStorageSub on tbInfoPart.InnerCode = tbStorageSub.PartInnerCode and "
                          "tbStorageSub.StorageInnerCode = '";
    // Like Bossed with wd, the summed derived table supplies the all-warehouse stock as
    // tbStorageSubSum.Amount.
    s.allWarehousesJoin = QStringLiteral("left join (select PartInnerCode, isnull(sum(isnull(Amount,0.0)),0.0) Amount ")
                          + "from tbStorageSub Group By PartInnerCode) tbStorageSubSum on tbInfoPart.InnerCode = "
                            "tbStorageSubSum.PartInnerCode ";
    // Only the '基本单位' price row is joined, so each part gets at most one price row per company.
    s.companyJoinHead = QStringLiteral("left join tbInfoPartUnitsPrice on tbInfoPart.InnerCode = tbInfoPartUnitsPrice.PartInnerCode ")
                        + "and tbInfoPartUnitsPrice.Unit = '基本单位' and tbInfoPartUnitsPrice.CompanyInnerCode = '";
    s.companyQuery = "select InnerCode CompNo, CompanyName CompName from tbInfoCompany order by CompNo ";
    s.warehouseQueryHead = "select c.StockNo, c.StockName from (select 0 Rid, '' StockNo, '全部仓库总数量' StockName union "
                           "all select a.ID rid, a.InnerCode StockNo, a.StorageName StockName from tbInfoStorage a where "
                           "a.CompanyInnerCode = ";
    s.warehouseQueryOrder = "order by c.Rid ";
    return s;
}

} // namespace

// Built once on first use. The array order must match the values of TLocalProduct, because the
// product is cast straight to an index.
const TLocalProductSql &LocalProductSql(TLocalProduct product)
{
    static const std::array<TLocalProductSql, 4> table = {quarn(), bossed(true), bossed(false), siHui()};
    return table[static_cast<int>(product)];
}

// Doubles each single quote so the text can sit inside '...': O'Neil becomes O''Neil.
QString SqlStringText(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('\''), QLatin1String("''"));
}

// Also brackets the LIKE wildcards so they match themselves: 50%_a becomes 50[%][_]a. The extra 8
// reserved characters leave room for a few such expansions.
QString SqlLikeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            out += QLatin1String("''");
        else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('['))
            out += QLatin1Char('[') + c + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

// Every piece starts with " and ", so the result is appended after "where 1=1 ". Empty input gives
// an empty string and no filter.
QString LocalConditionList(TLocalProduct product, const TLocalSearchInput &input)
{
    const TLocalProductSql &s = LocalProductSql(product);
    QString list;
    const QString state = TrimText(input.stateFilter);
    // "4" means state 1 or 2, "-1" means no state filter, and any other value is compared with
    // VynSyncState as given.
    if (state == QLatin1String("4"))
        list += s.stateListedOrNot;
    else if (state != QLatin1String("-1"))
        list += s.stateOne + state + " ";
    for (int f = 0; f < CriterionFieldCount; ++f) {
        const QString text = TrimText(input.criteria[f]);
        if (text.isEmpty())
            continue;
        const QString &column = mappedCriterionColumn(input.mapping, f);
        // A mapped column gets its own " like '%" here. The unmapped pieces already end with it,
        // so both branches add only the escaped text and "%' ". Example: Bossed with PartName
        // mapped to Peij_Mc and text bolt gives " and Kucshp_Info.Peij_Mc like '%bolt%' ".
        if (!column.isEmpty())
            list += s.mappedCriterionPrefix + column + " like '%" + SqlLikeText(text) + "%' ";
        else if (!s.unmappedCriterion[f].isEmpty())
            list += s.unmappedCriterion[f] + SqlLikeText(text) + "%' ";
    }
    const QString partNo = TrimText(input.partNo);
    // The part-number filter always uses the product's fixed part-number column, whatever the
    // mapping says.
    if (!partNo.isEmpty())
        list += s.partNoCriterion + SqlLikeText(partNo) + "%'";
    return list;
}

QString LocalJoins(TLocalProduct product, const QString &warehouse, const QString &company)
{
    const TLocalProductSql &s = LocalProductSql(product);
    QString joins = s.fixedJoin;
    // An empty warehouse code joins the all-warehouse stock source; any other code joins the
    // per-warehouse table filtered to that code. LocalStockAndPriceColumns makes the same choice,
    // so the table it names is joined.
    joins += warehouse.isEmpty() ? s.allWarehousesJoin : s.warehouseJoinHead + SqlStringText(warehouse) + "' ";
    // When the product has companies, the company join is added even for an empty code, which then
    // compares with ''.
    if (s.hasCompanies)
        joins += s.companyJoinHead + SqlStringText(company) + "' ";
    return joins;
}

QString LocalStockAndPriceColumns(TLocalProduct product, const TFieldConfig &m, const QString &warehouse)
{
    const TLocalProductSql &s = LocalProductSql(product);
    // A mapped stock column replaces the product's default column but is still read from the table
    // LocalJoins joined for the warehouse choice. isnull gives 0.0 for parts without a stock row.
    QString sql = ", isnull(" + (warehouse.isEmpty() ? s.stockSourceAll : s.stockSourceWarehouse) + "."
                  + (m.FieldConfigValueStockAmount.isEmpty() ? s.stockColumn : m.FieldConfigValueStockAmount)
                  + ",0.0) StockAmount";
    for (int k = 0; k < 5; ++k) {
        const QString &column = mappedPrice(m, k);
        // Mapped prices are read from priceSource, the table joined by the company join or the
        // fixed join. Unmapped ones use the product's own piece, which may be a constant zero.
        sql += column.isEmpty() ? s.unmappedPrice[k]
                                : ", isnull(" + s.priceSource + "." + column + ",0.0) SalePrice" + QString::number(k + 1);
    }
    return sql;
}

QString LocalDataStatement(TLocalProduct product, const TLocalSearchInput &input, qint64 perPage, qint64 pageIndex)
{
    const TLocalProductSql &s = LocalProductSql(product);
    const TFieldConfig &m = input.mapping;
    // The column list of the common table must match the aliases the inner select produces. Each
    // product's head, unmapped pieces and the mapped alias branch therefore all emit exactly these
    // names. Rows are numbered by Rid.
    QString sql = QStringLiteral(
        "with tempList as (select ROW_NUMBER() OVER (ORDER BY a.Rid) RowNo, a.VynSyncState, a.VynSyncStateDesc, a.PartNo, "
        "a.PartName, a.OENo, a.PartNum, a.PartUniversalNum, a.Brand, a.ModeName, a.PartUniversalMode, a.Area, a.PartSpec, "
        "a.Standard, a.Make, a.Unit, a.StockAmount, a.SalePrice1, a.SalePrice2, a.SalePrice3, a.SalePrice4, a.SalePrice5 "
        "from (      select ");
    sql += s.head;
    for (int f = 0; f < CriterionFieldCount; ++f) {
        const QString &column = mappedCriterionColumn(m, f);
        sql += column.isEmpty() ? s.unmappedSelect[f] : s.mappedColumnPrefix + column + " " + aliases()[f];
    }
    sql += m.FieldConfigValueUnit.isEmpty() ? s.unmappedUnit : s.mappedColumnPrefix + m.FieldConfigValueUnit + " Unit";
    sql += LocalStockAndPriceColumns(product, m, input.warehouse);
    sql += s.fromPiece;
    sql += LocalJoins(product, input.warehouse, input.company);
    sql += "where 1=1 " + LocalConditionList(product, input);
    sql += ") a ) ";
    // Example: perPage 50 and pageIndex 3 give offset 100, so the outer select returns up to 50
    // rows with RowNo 101 to 150.
    sql += " select top " + QString::number(perPage) + " " + "* from tempList where RowNo > "
           + QString::number(PageOffset(perPage, pageIndex));
    return sql;
}

QString LocalCountStatement(TLocalProduct product, const TLocalSearchInput &input)
{
    const TLocalProductSql &s = LocalProductSql(product);
    // Uses the same joins and conditions as LocalDataStatement, so the total counts the rows that
    // statement pages through.
    return s.countHead + LocalJoins(product, input.warehouse, input.company) + "where 1=1 "
           + LocalConditionList(product, input);
}

QString LocalStateColumnStatement(TLocalProduct product)
{
    return stateColumnStatement(LocalProductSql(product).partTable);
}

QString LocalCompanyQuery(TLocalProduct product)
{
    return LocalProductSql(product).companyQuery;
}

QString LocalWarehouseQuery(TLocalProduct product, const QString &companyCode)
{
    const TLocalProductSql &s = LocalProductSql(product);
    // For the Bossed variant without wd, the fixed statement is returned and companyCode is not
    // used.
    if (!s.hasCompanies)
        return s.warehouseQueryWhole;
    // The head ends with "= ", so the quoted code completes the where clause and ") c " closes the
    // derived table before the order.
    return s.warehouseQueryHead + "'" + SqlStringText(companyCode) + "'" + ") c " + s.warehouseQueryOrder;
}

TFieldConfig WithoutUnmappedMarks(TFieldConfig config)
{
    // Applied to every mapped field: "无" and any name that is no regular identifier become empty,
    // which the statement builders read as not mapped.
    for (int i = 0; i < TFieldConfig::MappedFieldCount; ++i)
        config.mapped(i) = FieldMapping::Stored(config.mapped(i));
    return config;
}

TFieldConfig ReadLocalFieldConfig(TLocalProduct product, const QString &softVersion)
{
    const TLocalProductSql &s = LocalProductSql(product);
    // Uses this table's part-number default, not FieldMapping::PartNoDefault. For Bossed with wd
    // it is "PartNo" rather than "Peij_No".
    TFieldConfig config = FieldMapping::ReadStored(s.softType, s.partNoDefault);
    config.SoftVersion = softVersion;
    return config;
}

// ---- paging -------------------------------------------------------------------------------

std::optional<qint64> ReadPagerInteger(const QString &text)
{
    // At most 18 digits always fit in qint64, so toLongLong cannot overflow. Zero and negative
    // values still pass, so range checks such as PagerFits are separate.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    const QString t = TrimText(text);
    if (!integer.match(t).hasMatch())
        return std::nullopt;
    return t.toLongLong();
}

qint64 PageOffset(qint64 perPage, qint64 pageIndex)
{
    // A page number below 1 is treated as page 1. Example: perPage 20 and pageIndex 4 give offset
    // 60.
    return perPage * (qMax<qint64>(pageIndex, 1) - 1);
}

bool PagerFits(qint64 perPage, qint64 pageIndex)
{
    qint64 lastRow = 0;
    // perPage * pageIndex is the last row number of the page. If that product fits in qint64, the
    // smaller offset from PageOffset fits too.
    return perPage >= 1 && pageIndex >= 1 && !qMulOverflow(perPage, pageIndex, &lastRow);
}

qint64 PageCount(qint64 total, qint64 perPage)
{
    if (total <= 0 || perPage <= 0)
        return 0;
    // Rounds up: total 101 with perPage 50 gives 2 full pages plus 1, so 3. A total or page size
    // of zero or less gives 0 pages.
    return total / perPage + (total % perPage != 0 ? 1 : 0);
}

TPagerView LocalPagerView(qint64 perPage, qint64 pageIndex, qint64 pageRows, qint64 total)
{
    TPagerView v;
    const qint64 pageCount = PageCount(total, perPage);
    const qint64 offset = PageOffset(perPage, pageIndex);
    v.pageCount = QString::number(pageCount);
    // Example: page 3 of 50 rows per page with 20 rows returned shows "101--120". An empty page
    // shows an end one below its start.
    v.curRowNoRegion = QString::number(offset + 1) + QStringLiteral("--") + QString::number(offset + pageRows);
    v.rowCount = QString::number(total);
    // Next and last depend only on there being at least two pages, not on the current page. First
    // and previous depend only on the current page number.
    v.nextAndLastEnabled = pageCount >= 2;
    v.firstAndPrevEnabled = pageIndex >= 2;
    return v;
}

// ---- rows ---------------------------------------------------------------------------------

QString DecimalValueText(const QVariant &value)
{
    // A null value, such as SQL NULL, shows as empty text rather than 0.
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest precision prints the fewest digits that read back to the same double, with
        // no exponent: 12.5 shows as "12.5", not "12.500000".
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    default:
        // Any other type, such as a decimal the driver returns as text, uses QVariant's own string
        // conversion.
        return value.toString();
    }
}

QList<TPartRow> PartRowsFromDb(const TDbRows &rows)
{
    // member of each column of TPartRow::ColumnNames(), in that order; null for the state
    static const QList<QString TPartRow::*> members = {
        &TPartRow::RowNo,      nullptr,               &TPartRow::VynSyncStateDesc,  &TPartRow::PartNo,
        &TPartRow::PartName,   &TPartRow::OENo,       &TPartRow::PartNum,           &TPartRow::PartUniversalNum,
        &TPartRow::Brand,      &TPartRow::ModeName,   &TPartRow::PartUniversalMode, &TPartRow::Area,
        &TPartRow::PartSpec,   &TPartRow::Standard,   &TPartRow::Make,              &TPartRow::Unit,
        &TPartRow::StockAmount, &TPartRow::SalePrice1, &TPartRow::SalePrice2,       &TPartRow::SalePrice3,
        &TPartRow::SalePrice4, &TPartRow::SalePrice5};
    // Column positions are resolved once per call by name, so the result's column order does not
    // matter. The members list must hold one entry per name in the same order.
    const QStringList &names = TPartRow::ColumnNames();
    QList<int> index;
    for (const QString &n : names)
        index << rows.columnIndex(n);
    QList<TPartRow> out;
    out.reserve(rows.rows.size());
    for (const QVariantList &values : rows.rows) {
        TPartRow row;
        for (int c = 0; c < names.size(); ++c) {
            // A column missing from the result leaves that member at its default.
            if (index[c] < 0)
                continue;
            const QVariant &v = values.at(index[c]);
            // The null entry marks the state column, the only one stored as an int; every other
            // column is converted to text.
            if (!members[c])
                row.VynSyncState = v.toInt();
            else
                row.*members[c] = DecimalValueText(v);
        }
        out << row;
    }
    return out;
}
