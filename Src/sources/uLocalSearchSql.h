#pragma once

#include "uDbConnection.h"
#include "uPublicStruct.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The four local source products. Their search windows run one algorithm; everything that
// differs between them is the SQL vocabulary of TLocalProductSql.
enum class TLocalProduct { Quarn, BossedWD, BossedOther, SiHui };

// The eleven text criteria in the order in which the statements name them.
enum TCriterionField {
    cfPartName,
    cfPartNum,
    cfPartUniversalNum,
    cfOENo,
    cfModeName,
    cfPartUniversalMode,
    cfBrand,
    cfArea,
    cfMake,
    cfPartSpec,
    cfStandard,
    CriterionFieldCount
};

// One product's SQL vocabulary. Pieces are appended as they stand, blanks included.
struct TLocalProductSql
{
    QString softType;
    QString partTable;
    QString partNoDefault; // read default of "FieldConfigPartNo"

    QString head;                  // the product's part of the data statement's head
    QString mappedColumnPrefix;    // ", PartsInfo."
    QString mappedCriterionPrefix; // " and PartsInfo."
    QString partNoCriterion;
    QString stateOne;
    QString stateListedOrNot; // filter "4"
    QString fromPiece;
    QString countHead;

    std::array<QString, CriterionFieldCount> unmappedSelect;
    std::array<QString, CriterionFieldCount> unmappedCriterion; // empty: the criterion is ignored
    QString unmappedUnit;

    QString stockSourceWarehouse;
    QString stockSourceAll;
    QString stockColumn;
    QString priceSource;
    std::array<QString, 5> unmappedPrice;

    // Joins: fixedJoin, then with a warehouse warehouseJoinHead + w + "' " (else allWarehousesJoin),
    // then, when the product has companies, companyJoinHead + c + "' ".
    QString fixedJoin;
    QString warehouseJoinHead;
    QString allWarehousesJoin;
    QString companyJoinHead;

    bool hasCompanies = true;
    QString companyQuery;
    QString warehouseQueryHead;  // followed by the company literal, ") c " and warehouseQueryOrder
    QString warehouseQueryOrder;
    QString warehouseQueryWhole; // products without companies
};

const TLocalProductSql &LocalProductSql(TLocalProduct product);

// What one search reads from the window.
struct TLocalSearchInput
{
    TFieldConfig mapping;
    QString partNo;
    std::array<QString, CriterionFieldCount> criteria;
    QString stateFilter = QStringLiteral("-1");
    QString warehouse; // empty: all warehouses
    QString company;
};

// The body of a T-SQL string literal: single quotes doubled.
QString SqlStringText(const QString &text);
// The body of a LIKE pattern that matches `text` literally: quotes doubled, and %, _ and [
// each enclosed in brackets.
QString SqlLikeText(const QString &text);

QString LocalConditionList(TLocalProduct product, const TLocalSearchInput &input);
QString LocalJoins(TLocalProduct product, const QString &warehouse, const QString &company);
// ", isnull(<stock table>.<column>,0.0) StockAmount" and the five prices ", ... SalePriceN".
QString LocalStockAndPriceColumns(TLocalProduct product, const TFieldConfig &mapping, const QString &warehouse);
QString LocalDataStatement(TLocalProduct product, const TLocalSearchInput &input, qint64 perPage, qint64 pageIndex);
QString LocalCountStatement(TLocalProduct product, const TLocalSearchInput &input);

QString LocalStateColumnStatement(TLocalProduct product);
QString LocalCompanyQuery(TLocalProduct product); // empty when the product has no companies
QString LocalWarehouseQuery(TLocalProduct product, const QString &companyCode);

// The stored mapping of a product from its "Config.ini" section; "无" reads as not mapped.
TFieldConfig ReadLocalFieldConfig(TLocalProduct product, const QString &softVersion = QString());
// "无" in a mapped field means "not mapped".
TFieldConfig WithoutUnmappedMarks(TFieldConfig config);

// ---- paging ---------------------------------------------------------------------------------
// Integer text of a pager edit (trimmed, optional sign, decimal digits); nullopt otherwise.
std::optional<qint64> ReadPagerInteger(const QString &text);
qint64 PageOffset(qint64 perPage, qint64 pageIndex);
// The page's offset and its last row number fit in 64 bits (perPage and pageIndex at least 1).
bool PagerFits(qint64 perPage, qint64 pageIndex);
// The pages that `total` rows fill, rounded up; 0 for no rows (or a total below 0).
qint64 PageCount(qint64 total, qint64 perPage);

struct TPagerView
{
    QString pageCount;
    QString curRowNoRegion;
    QString rowCount;
    bool firstAndPrevEnabled = false;
    bool nextAndLastEnabled = false;

    bool operator==(const TPagerView &) const = default;
};
// perPage must be at least 1.
TPagerView LocalPagerView(qint64 perPage, qint64 pageIndex, qint64 pageRows, qint64 total);

// ---- rows -----------------------------------------------------------------------------------
// A decimal column's value as its exact decimal text with "." as separator; empty for null.
QString DecimalValueText(const QVariant &value);
// The rows of a data statement as part rows, columns found by name.
QList<TPartRow> PartRowsFromDb(const TDbRows &rows);
