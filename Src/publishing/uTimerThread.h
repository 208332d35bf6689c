#pragma once

#include "uAutoSyncPass.h"
#include "uMultipart.h"
#include "uPublicStruct.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class TDbConnection;

// Which pass a timed-publication thread runs.
constexpr int SoftTypeQuarn = 0;
constexpr int SoftTypeBossed = 1;
constexpr int SoftTypeSiHui = 2;
constexpr int SoftTypeNetQuarn = 3;

constexpr int TimerSleepSlice = 100; // ms
// The pause of a thread given no period (0 or less): the timed-publication dialog's default.
constexpr int DefaultTimerPeriod = 1800000; // ms

// The worker of timed publication: one pass at once, then one pass a period after the end
// of the previous one, until interruption is requested. It works on copies only and
// touches no window. Its database connection is its own, opened inside the worker thread
// (Qt lets a connection be used only in the thread that opened it); the constructor's
// FlagConnect comes from a trial connect with the same settings in the creator's thread.
//
// A pass that fails (a statement, a lost connection) ends that pass only: the thread pauses
// and runs the next one, opening the connection again when it is not open. Only the stop
// request ends the thread; every wait of the thread notices it within TimerSleepSlice.
class TTimerThread : public QThread
{
    Q_OBJECT
public:
    // Local database sources; created without running.
    TTimerThread(const QString &FGlobalShopNo, const QString &FGlobalUserName, const QString &FServerName,
                 const QString &FDBName, int FVerifyType, const QString &FDBUser, const QString &FDBPassWord,
                 bool &FlagConnect);
    // The hosted service; no connection.
    TTimerThread(const QString &FGlobalShopNo, const QString &FGlobalUserName, const QString &FQuarnNo,
                 const QString &FQuarnUser, const QString &FQuarnPassWord);
    // Asks the thread to stop and waits for it.
    ~TTimerThread() override;

    // Set by the creator before start().
    int FIntervalPeriod = 0; // ms
    int FSoftType = -1;
    TFieldConfig FCommonFieldConfig;
    bool FExistsPrice = false;
    QString FCompNo;
    QString FStockNo;
    int FSyncPlatPriceType = ShowTypeShow;
    int FSyncCirclePriceType = ShowTypeShow;
    int FSyncStockAmountType = ShowTypeShow;
    double FSyncPlatPriceRate = 1.0;
    double FSyncCirclePriceRate = 1.0;
    QString FPlatPriceField;
    QString FCirclePriceField;
    QString FLoginUrl;

    // The connection parameters the thread opens with.
    QStringList connectionParams() const { return m_params; }

    // Passes started and passes that ended by an error so far (read from any thread).
    int passesStarted() const { return m_passesStarted.load(); }
    int passesFailed() const { return m_passesFailed.load(); }
    // The text of the last error that ended a pass.
    QString lastPassError() const;

signals:
    // Emitted in the creator's thread when the thread is told to stop; it may run on for a
    // while (a connect waits for its login time-out), and whoever shows it running stops
    // showing it now.
    void stopRequested();

protected:
    void run() override;

private:
    void Execute();
    void runPass();
    TSyncPriceOptions priceOptions() const;
    bool PostMultipartForm(const QString &Url, TMultipartForm Source, QByteArray &Response, QString &ErrMsg);
    void AutoSyncQuarn();
    void AutoSyncBossedByCompany();
    void AutoSyncBossed();
    void AutoSyncSiHui();
    void AutoSyncNetQuarn();
    void databasePass(TLocalProduct product);
    void pauseAfterPass();

    QString FGlobalShopNo;
    QString FGlobalUserName;
    QString FServerName;
    QString FDBName;
    int FVerifyType = 1;
    QString FDBUser;
    QString FDBPassWord;
    QString FQuarnNo;
    QString FQuarnUser;
    QString FQuarnPassWord;
    bool m_hasDatabase = false;
    QStringList m_params;
    QString m_uploadUrl;
    // Created, used and destroyed in the worker thread.
    std::unique_ptr<TDbConnection> FDConn;

    std::atomic<int> m_passesStarted{0};
    std::atomic<int> m_passesFailed{0};
    mutable QMutex m_errorLock;
    QString m_lastPassError;
};

// Stops `thread` without waiting for it, so that a window never hangs on a statement or a
// connect that is under way: asks it to stop, clears GlobalTimerThread when it designates it,
// and frees it once it has ended (at once when it has). The thread is never terminated: a
// killed thread could leave locks held and data half-written. UI thread only.
void StopTimerThread(QThread *thread);
// Waits until every thread stopped so far has ended and frees it, for at most `timeoutMs`;
// false when one still runs (it is left running). UI thread only.
bool WaitForStoppedTimerThreads(int timeoutMs);
// How long the end of the program waits for them: longer than a connect's login time-out.
int TimerThreadExitWaitMs();
