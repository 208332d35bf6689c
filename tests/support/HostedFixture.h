#pragma once

#include "HostedService.h"
#include "MultipartParser.h"
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "uPublicFunction.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

// A stand-in with its hosted service, signed in to the demo account, and a current directory
// of its own (where "Data.db" goes). Requests give up after a short idle time, long enough
// for the stand-in to build a page of 500 parts on a loaded machine.
struct HostedFixture {
    TestProgramFolder folder;
    QTemporaryDir cwd;
    QString previousCwd = QDir::currentPath();
    std::unique_ptr<StandIn::PlatformStandIn> standIn = StartStandIn();
    StandIn::HostedService *hosted = StandIn::HostedService::of(standIn.get());

    HostedFixture()
    {
        QDir::setCurrent(cwd.path());
        qputenv("VYN_HOSTED_URL", hosted->fixedUrl().toUtf8());
        GlobalLoginUrl = hosted->accountBaseUrl(QStringLiteral("Q1001"));
        GlobalQuarnNo = QStringLiteral("Q1001");
        GlobalUserName = QStringLiteral("demo");
        GlobalShopNo = QStringLiteral("S0001");
        SetHttpIdleTimeoutMs(1000);
    }
    ~HostedFixture()
    {
        SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
        ClearSignInValues();
        QDir::setCurrent(previousCwd);
    }

    // The form fields of a request: name, value, and whether it went as UTF-8 / 8bit text.
    struct Field {
        QString name;
        QString value;
        bool utf8;
    };
    static QList<Field> fields(const StandIn::HttpRequest &r)
    {
        QList<Field> out;
        for (const auto &f : StandIn::ParseMultipart(r.header("Content-Type"), r.body)) {
            const bool utf8 = f.headers.toLower().contains("charset=utf-8");
            out.append({f.name, utf8 ? QString::fromUtf8(f.value) : QString::fromLatin1(f.value), utf8});
        }
        return out;
    }
    static QStringList fieldNames(const StandIn::HttpRequest &r)
    {
        QStringList out;
        for (const Field &f : fields(r))
            out << f.name;
        return out;
    }
    static QString field(const StandIn::HttpRequest &r, const QString &name)
    {
        for (const Field &f : fields(r))
            if (f.name == name)
                return f.value;
        return QStringLiteral("<absent>");
    }

    // Rows of the staging file, read through a connection of the test's own.
    qint64 stagedCount(const QString &where = QString()) const
    {
        qint64 n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hosted-fixture"));
            db.setDatabaseName(QDir(cwd.path()).filePath(QStringLiteral("Data.db")));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("select count(*) from PartsInfo") +
                           (where.isEmpty() ? QString() : " where " + where)) &&
                    q.next())
                    n = q.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("hosted-fixture"));
        return n;
    }
};
