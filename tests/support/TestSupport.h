#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder (where "Config.ini" lives) for one test, with message boxes
// recorded instead of shown. Everything is put back when it goes out of scope.
class TestProgramFolder
{
public:
    TestProgramFolder();
    ~TestProgramFolder();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QByteArray configBytes() const;

private:
    QTemporaryDir m_dir;
};

// Reads a test data file from tests/data.
QByteArray TestData(const QString &name);
