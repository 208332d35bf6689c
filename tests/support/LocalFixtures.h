#pragma once

#include "uLocalSearchSql.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// Builds quarn.db, bossed.db and sihui.db in `folder` with tests/data/make_local_fixtures.py
// (system python3). Empty on success, else the script's error text.
inline QString MakeLocalFixtures(const QString &folder, int parts = 40, bool stateColumn = true)
{
    QStringList args = {QStringLiteral(VYN_TEST_DATA "/make_local_fixtures.py"), folder, QStringLiteral("--parts"),
                        QString::number(parts)};
    if (!stateColumn)
        args << QStringLiteral("--no-state-column");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    // a hang catcher only: a benchmark's 100,000 parts take some 5 s on a quiet machine and ten
    // times that on a busy one
    if (!p.waitForFinished(qMax(120000, parts * 10)) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    return {};
}

inline QString FixtureFileOf(int product) // TLocalProduct as int
{
    static const char *files[] = {"quarn.db", "bossed.db", "bossed.db", "sihui.db"};
    return QString::fromLatin1(files[product]);
}

// Search input for one company's parts, with the state filter and warehouse of a case.
inline TLocalSearchInput SearchInput(const QString &state = QStringLiteral("-1"), const QString &warehouse = {},
                                     const QString &company = QStringLiteral("C1"))
{
    TLocalSearchInput in;
    in.stateFilter = state;
    in.warehouse = warehouse;
    in.company = company;
    return in;
}
