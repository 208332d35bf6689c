#pragma once

#include "uWorkbookReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>

// Runs a script of tests/data with Debian's system python3 (the one python3-xlwt and
// python3-xlrd are installed for). Empty on success, else the script's error text.
inline QString RunDataScript(const QString &script, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(VYN_TEST_DATA "/") + script} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    if (output)
        *output = p.readAllStandardOutput();
    return {};
}

// Test workbooks written by tests/data/make_workbook.py (python3-xlwt).
inline QString RunWorkbookScript(const QStringList &args)
{
    return RunDataScript(QStringLiteral("make_workbook.py"), args);
}

// One of the named workbooks of make_workbook.py ("long-chinese", "encrypted", ...).
inline QString MakeWorkbookCase(const QString &path, const QString &name)
{
    return RunWorkbookScript({path, QStringLiteral("--case"), name});
}

// Every cell with a value of a sheet, by row and column, as text.
using SheetTexts = QMap<QPair<int, int>, QString>;

// The cells of the first sheet as our reader hands them over; a cell given twice keeps the
// later text.
inline SheetTexts ReaderTexts(const TWorkbookReader &book)
{
    struct Collect : TWorkbookReader::TCellSink {
        SheetTexts texts;
        void Cell(const TWorkbookReader::TCell &cell) override
        {
            texts[{cell.row, cell.col}] = TWorkbookReader::TextOf(cell);
        }
    } collect;
    book.ReadCells(collect);
    return collect.texts;
}

// The same cells as python3-xlrd reads them (tests/data/xlrd_cells.py); empty on success,
// else why xlrd gave nothing.
inline QString XlrdTexts(const QString &path, SheetTexts &texts)
{
    QByteArray json;
    const QString error = RunDataScript(QStringLiteral("xlrd_cells.py"), {path}, &json);
    if (!error.isEmpty())
        return error;
    texts.clear();
    for (const QJsonValue &cell : QJsonDocument::fromJson(json).object().value("cells").toArray()) {
        const QJsonArray c = cell.toArray();
        texts[{c[0].toInt(), c[1].toInt()}] = c[2].toString();
    }
    return {};
}

// The first difference between two readings, as "row,col: ours | theirs"; empty when none.
inline QString FirstDifference(const SheetTexts &ours, const SheetTexts &theirs)
{
    auto shown = [](const SheetTexts &t, const QPair<int, int> &at) {
        return t.contains(at) ? QStringLiteral("[%1]").arg(t.value(at).left(60)) : QStringLiteral("<none>");
    };
    QList<QPair<int, int>> cells = ours.keys();
    for (const auto &at : theirs.keys())
        if (!ours.contains(at))
            cells.append(at);
    std::sort(cells.begin(), cells.end());
    for (const auto &at : cells)
        if (ours.value(at) != theirs.value(at) || ours.contains(at) != theirs.contains(at))
            return QStringLiteral("%1,%2: ours %3 | xlrd %4")
                .arg(at.first)
                .arg(at.second)
                .arg(shown(ours, at), shown(theirs, at));
    return {};
}

// One cell: zero-based row and column, a number or a text.
struct TestCell {
    int row;
    int col;
    QJsonValue value;
};
Q_DECLARE_METATYPE(QList<TestCell>)

// A workbook whose first sheet holds `cells`; further sheets from `otherSheets`.
inline QString MakeWorkbook(const QString &path, const QList<TestCell> &cells,
                            const QList<QList<TestCell>> &otherSheets = {})
{
    QJsonArray sheets;
    auto sheet = [](const QString &name, const QList<TestCell> &list) {
        QJsonArray out;
        for (const TestCell &c : list)
            out.append(QJsonArray{c.row, c.col, c.value});
        return QJsonObject{{"name", name}, {"cells", out}};
    };
    sheets.append(sheet(QStringLiteral("Sheet1"), cells));
    for (int i = 0; i < otherSheets.size(); ++i)
        sheets.append(sheet(QStringLiteral("Sheet%1").arg(i + 2), otherSheets[i]));
    QTemporaryFile layout;
    if (!layout.open())
        return layout.errorString();
    layout.write(QJsonDocument(QJsonObject{{"sheets", sheets}}).toJson());
    layout.close();
    return RunWorkbookScript({path, layout.fileName()});
}

// The captions row followed by `rows` generated part rows, part row i numbered "P%06d";
// `badRow` (from 1) gets a stock that is no number.
inline QString MakePartsWorkbook(const QString &path, int rows, int badRow = 0)
{
    QStringList args{path, QStringLiteral("--parts"), QString::number(rows)};
    if (badRow > 0)
        args << QString::number(badRow);
    return RunWorkbookScript(args);
}

// The captions row followed by `rows` part rows shaped like a dealer's stock list: codes that
// never repeat, descriptions from small vocabularies, a stock of 0 to 5,000 and five prices
// with 0 to 2 decimals; the same `seed` writes the same workbook.
inline QString MakeDealerWorkbook(const QString &path, int rows, int seed)
{
    return RunWorkbookScript({path, QStringLiteral("--dealer"), QString::number(rows), QString::number(seed)});
}

// A row of cells from column 0, texts and numbers as given.
inline QList<TestCell> RowCells(int row, const QJsonArray &values)
{
    QList<TestCell> out;
    for (int c = 0; c < values.size(); ++c)
        if (!values[c].isNull())
            out.append({row, c, values[c]});
    return out;
}
