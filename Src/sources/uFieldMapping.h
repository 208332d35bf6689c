#pragma once

#include "uPublicStruct.h"

#include <QString>
#include <QStringList>

// The column mapping of the three local products: which source column feeds each of the 19
// platform fields. Field indexes follow TFieldConfig::mapped() and Config::fieldConfigKeys().
namespace FieldMapping {

// The entry that stands for "no column"; it is stored as empty text for every field.
inline const QString NotMapped = QStringLiteral("无");

// The product's source columns ("0" Quarn, "1" both Bossed products, "2" SiHui), without
// the leading "无" entry; empty for any other code.
const QStringList &Vocabulary(const QString &softType);
// The 19 default columns of the product, as written (letter case may differ from the
// vocabulary); empty text where the field has no default.
const QStringList &Defaults(const QString &softType);
// The read default of "FieldConfigPartNo" for the product ("PartNo", "Peij_No", "PartCode").
QString PartNoDefault(const QString &softType);

// The combo labels ("配件编码：", ...) and object names ("rzCmbPartNo", ...) in field order.
const QStringList &Labels();
const QStringList &ComboNames();

// What a mapping value becomes when stored or handed on: "无" is not mapped (empty), and so
// is a name that is no SQL Server regular identifier.
QString Stored(const QString &value);
// The warning for a typed column name that is no regular identifier, naming the field.
QString InvalidColumnMessage(int field, const QString &value);

// The product's stored mapping from "Config.ini": SoftType set, SoftVersion empty, each of
// the 19 fields from its key (empty default; "FieldConfigPartNo" defaults to
// `partNoDefault`). A stored "无" reads as not mapped.
TFieldConfig ReadStored(const QString &softType, const QString &partNoDefault);
// The same with the product's own part-number default.
TFieldConfig ReadStored(const QString &softType);

} // namespace FieldMapping
