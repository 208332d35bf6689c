#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// Test workbooks written by tests/data/make_workbook.py (python3-xlwt, system python3).
// Empty on success, else the script's error text.
inline QString RunWorkbookScript(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(VYN_TEST_DATA "/make_workbook.py")} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + p.errorString();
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

// A row of cells from column 0, texts and numbers as given.
inline QList<TestCell> RowCells(int row, const QJsonArray &values)
{
    QList<TestCell> out;
    for (int c = 0; c < values.size(); ++c)
        if (!values[c].isNull())
            out.append({row, c, values[c]});
    return out;
}
