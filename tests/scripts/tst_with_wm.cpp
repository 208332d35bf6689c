// scripts/with-wm run as a real process, with a real Xvfb and window manager: however it ends,
// killed outright or not, with one of its processes stopped or none, nothing it started stays.
// A stopped process holds a parent-death signal back for as long as it stays stopped.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Catches a hang only: a display with its window manager comes up in a second or two.
constexpr int StartBudgetMs = 60000;
// Catches a hang only: what was started ends at once, or at worst after the script's own graces
// one after the other, eleven seconds on a quiet machine.
constexpr int EndBudgetMs = 60000;

struct Stat {
    char state = 0;
    pid_t parent = 0;
    qint64 start = -1;
};

std::optional<Stat> readStat(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // the name in brackets may itself hold spaces and brackets
    const qsizetype nameEnd = text.lastIndexOf(") ");
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    if (nameEnd < 0 || fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    return Stat{fields[0][0], pid_t(fields[1].toInt()), fields[19].toLongLong()};
}

// One process the script started, told apart by its start time from a later one given its number.
struct Started {
    QString what;
    pid_t pid = 0;
    qint64 start = -1;
    QString comm;
};

// The state of a process the script started while it has not ended; a zombie has ended, what is
// left of it is its reaper's business.
std::optional<char> runningState(const Started &p)
{
    const std::optional<Stat> s = readStat(p.pid);
    if (!s || s->start != p.start || s->state == 'Z' || s->state == 'X')
        return std::nullopt;
    return s->state;
}

bool running(const Started &p)
{
    return runningState(p).has_value();
}

QString comm(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// What is still running of the processes the script started, and of any other process the
// script left behind: this test is their subreaper, so each comes to it and is reaped here, its
// wait status kept in `reaped`.
QStringList leftOver(const QList<Started> &started, QHash<pid_t, int> &reaped)
{
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
        reaped.insert(pid, status);
    QStringList left;
    for (const Started &p : started)
        if (const std::optional<char> state = runningState(p))
            left << QStringLiteral("%1 %2 in state %3").arg(p.what).arg(p.pid).arg(QChar(*state));
    const QStringList numbers = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &number : numbers) {
        const pid_t pid = pid_t(number.toInt());
        const std::optional<Stat> s = pid > 0 ? readStat(pid) : std::nullopt;
        const bool named =
            std::any_of(started.cbegin(), started.cend(), [pid](const Started &p) { return p.pid == pid; });
        if (s && !named && s->parent == ::getpid() && s->state != 'Z' && s->state != 'X')
            left << QStringLiteral("%1 %2 in state %3, left to this test").arg(comm(pid)).arg(pid).arg(QChar(s->state));
    }
    return left;
}

} // namespace

class TestWithWm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void leavesNothingBehind_data();
    void leavesNothingBehind();
};

void TestWithWm::initTestCase()
{
    // Orphans would otherwise go to the machine's init, which need not reap them.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

void TestWithWm::leavesNothingBehind_data()
{
    QTest::addColumn<QString>("wm");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<bool>("killed");
    for (const QString &wm : {QStringLiteral("icewm"), QStringLiteral("fluxbox")}) {
        for (const QString &stopped :
             {QString(), QStringLiteral("window manager"), QStringLiteral("Xvfb"), QStringLiteral("command")}) {
            const QString name = stopped.isEmpty() ? QStringLiteral("nothing") : stopped;
            QTest::newRow(qPrintable(QStringLiteral("%1, killed, %2 stopped").arg(wm, name))) << wm << stopped << true;
        }
        for (const QString &stopped : {QStringLiteral("window manager"), QStringLiteral("Xvfb")})
            QTest::newRow(qPrintable(QStringLiteral("%1, ends, %2 stopped").arg(wm, stopped)))
                << wm << stopped << false;
    }
}

void TestWithWm::leavesNothingBehind()
{
    QFETCH(QString, wm);
    QFETCH(QString, stopped);
    QFETCH(bool, killed);

    // the script's work folder goes here, to be seen gone at the end
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VYN_WINDOW_MANAGER"), wm);
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    script.setProcessEnvironment(env);
    // The command tells what it runs with, then ends with the status its standard input gives.
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(VYN_SOURCE_DIR "/scripts/with-wm"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo \"$$ $VYN_WM_PID $DISPLAY\"; read -r s; exit \"$s\"")});
    QVERIFY(script.waitForStarted());

    QList<Started> started;
    QHash<pid_t, int> reaped;
    // Whatever fails below, nothing is left stopped on the machine; Xvfb is let end by itself so
    // that it takes its lock file and socket with it.
    const auto end = qScopeGuard([&] {
        for (const Started &p : std::as_const(started)) {
            if (running(p)) {
                ::kill(p.pid, p.what == QLatin1String("Xvfb") ? SIGTERM : SIGKILL);
                ::kill(p.pid, SIGCONT);
            }
        }
        script.kill();
        script.waitForFinished();
        if (!QTest::qWaitFor([&] { return leftOver(started, reaped).isEmpty(); }, EndBudgetMs))
            qWarning("left behind: %s", qPrintable(leftOver(started, reaped).join(QStringLiteral("; "))));
    });

    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += script.readAllStandardOutput()).endsWith('\n') ||
                                 script.state() == QProcess::NotRunning,
                             StartBudgetMs);
    const QList<QByteArray> told = out.trimmed().split(' ');
    QVERIFY2(told.size() == 3 && told[2].startsWith(':'), out + script.readAllStandardError());
    const QString display = QString::fromLatin1(told[2].mid(1));
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    const pid_t xvfb = pid_t(lock.readAll().trimmed().toInt());
    lock.close();
    const QList<std::pair<QString, pid_t>> pids = {{QStringLiteral("command"), pid_t(told[0].toInt())},
                                                   {QStringLiteral("window manager"), pid_t(told[1].toInt())},
                                                   {QStringLiteral("Xvfb"), xvfb}};
    for (const auto &[what, pid] : pids) {
        const std::optional<Stat> s = readStat(pid);
        QVERIFY2(s, qPrintable(what));
        started << Started{what, pid, s->start, comm(pid)};
        // a parent-death signal comes when the script's shell ends, not some process between
        QCOMPARE(s->parent, pid_t(script.processId()));
    }
    QCOMPARE(started[0].comm, QStringLiteral("sh"));
    QCOMPARE(started[1].comm, wm);
    QCOMPARE(started[2].comm, QStringLiteral("Xvfb"));

    for (const Started &p : std::as_const(started)) {
        if (p.what == stopped) {
            QCOMPARE(::kill(p.pid, SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(readStat(p.pid) && readStat(p.pid)->state == 'T', EndBudgetMs);
        }
    }
    if (killed) {
        QCOMPARE(::kill(pid_t(script.processId()), SIGKILL), 0);
        QVERIFY(script.waitForFinished(EndBudgetMs));
        QCOMPARE(script.exitStatus(), QProcess::CrashExit);
    } else {
        script.write("3\n");
        QVERIFY(script.waitForFinished(EndBudgetMs));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 3);
    }

    QVERIFY2(QTest::qWaitFor([&] { return leftOver(started, reaped).isEmpty(); }, EndBudgetMs),
             qPrintable(leftOver(started, reaped).join(QStringLiteral("; "))));
    // Left to this test once the script was killed, Xvfb ended on TERM by its own hand rather than
    // killed: a killed server leaves its lock file and socket behind.
    if (killed) {
        QVERIFY(reaped.contains(xvfb));
        QVERIFY2(WIFEXITED(reaped.value(xvfb)), qPrintable(QString::number(reaped.value(xvfb))));
    }
    // however it ended, its lock file went with it
    if (lock.open(QIODevice::ReadOnly))
        QVERIFY(pid_t(lock.readAll().trimmed().toInt()) != xvfb);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestWithWm)
#include "tst_with_wm.moc"
