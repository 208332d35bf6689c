/*
 * Runs the background republishing loop on a QThread. Each pass is dispatched by FSoftType, either
 * to a local-database pass through RunAutoSyncPass or to a web pass through RunNetQuarnPass, and
 * both post multipart forms to the upload URL. Execute repeats passes until interruption is
 * requested, counts failures and keeps the last error under a mutex for lastPassError. Between
 * passes it sleeps in slices, so a stop takes effect within one slice. StopTimerThread and
 * WaitForStoppedTimerThreads stop threads without blocking the caller and delete them once they
 * have ended.
 */
#include "uTimerThread.h"

#include "uDbConnection.h"
#include "uErrors.h"
#include "uNetQuarnService.h"
#include "uPublicFunction.h"
#include "uSqlServerConnection.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>

TTimerThread::TTimerThread(const QString &FGlobalShopNo, const QString &FGlobalUserName, const QString &FServerName,
                           const QString &FDBName, int FVerifyType, const QString &FDBUser, const QString &FDBPassWord,
                           bool &FlagConnect)
    : FGlobalShopNo(FGlobalShopNo), FGlobalUserName(FGlobalUserName), FServerName(FServerName), FDBName(FDBName),
      FVerifyType(FVerifyType), FDBUser(FDBUser), FDBPassWord(FDBPassWord), m_hasDatabase(true),
      m_uploadUrl(PlatformBaseUrl() + AutoSyncPartStockPath)
{
    // A trial connection only tests the parameters: FlagConnect becomes true only if it opens, and
    // any std::exception leaves it false. The thread later opens its own FDConn.
    FlagConnect = false;
    m_params = LocalDbConnectParams(FVerifyType, FServerName, FDBName, FDBUser, FDBPassWord);
    try {
        std::unique_ptr<TDbConnection> trial = CreateDbConnection();
        trial->Params = m_params;
        trial->Open();
        FlagConnect = trial->Connected();
    } catch (const std::exception &) {
    }
}

TTimerThread::TTimerThread(const QString &FGlobalShopNo, const QString &FGlobalUserName, const QString &FQuarnNo,
                           const QString &FQuarnUser, const QString &FQuarnPassWord)
    : FGlobalShopNo(FGlobalShopNo), FGlobalUserName(FGlobalUserName), FQuarnNo(FQuarnNo), FQuarnUser(FQuarnUser),
      FQuarnPassWord(FQuarnPassWord), m_uploadUrl(PlatformBaseUrl() + AutoSyncPartStockPath)
{
}

TTimerThread::~TTimerThread()
{
    // Deleting a running thread therefore blocks until its current slice or pass ends.
    requestInterruption();
    wait();
}

QString TTimerThread::lastPassError() const
{
    // The worker thread writes this value, so every read takes the same lock.
    QMutexLocker lock(&m_errorLock);
    return m_lastPassError;
}

void TTimerThread::run()
{
    Execute();
}

void TTimerThread::Execute()
{
    // Runs on every exit from the loop, including the SilentAbort return, so the connection is
    // released on the worker thread.
    const auto dropConnection = qScopeGuard([this] { FDConn.reset(); });
    while (!isInterruptionRequested()) {
        try {
            runPass();
        } catch (const SilentAbort &) {
            // A SilentAbort ends the whole loop and records no error.
            return;
        } catch (const std::exception &e) {
            // Any other error ends only this pass; the loop continues after the pause.
            ++m_passesFailed;
            {
                QMutexLocker lock(&m_errorLock);
                m_lastPassError = QString::fromUtf8(e.what());
            }
            // the connection may be gone with the error; the next pass opens it afresh
            if (FDConn)
                FDConn->Close();
        }
        pauseAfterPass();
    }
}

void TTimerThread::pauseAfterPass()
{
    // no period at all would run the passes back to back, flooding the platform
    const qint64 period = FIntervalPeriod > 0 ? FIntervalPeriod : DefaultTimerPeriod;
    // Rounds up: for example, a period of 1050 ms with a 100 ms slice gives 11 slices.
    const qint64 slices = (period + TimerSleepSlice - 1) / TimerSleepSlice;
    for (qint64 i = 0; i < slices; ++i) {
        if (isInterruptionRequested())
            return;
        msleep(TimerSleepSlice);
    }
}

void TTimerThread::runPass()
{
    // Counted before dispatch, so a pass that throws still counts as started.
    ++m_passesStarted;
    switch (FSoftType) {
    case SoftTypeQuarn:
        AutoSyncQuarn();
        break;
    case SoftTypeBossed:
        if (FExistsPrice)
            AutoSyncBossedByCompany();
        else
            AutoSyncBossed();
        break;
    case SoftTypeSiHui:
        AutoSyncSiHui();
        break;
    case SoftTypeNetQuarn:
        AutoSyncNetQuarn();
        break;
    // An unknown soft type does nothing, but the loop still pauses between passes.
    default:
        break;
    }
}

void TTimerThread::AutoSyncQuarn()
{
    databasePass(TLocalProduct::Quarn);
}

void TTimerThread::AutoSyncBossedByCompany()
{
    databasePass(TLocalProduct::BossedWD);
}

void TTimerThread::AutoSyncBossed()
{
    databasePass(TLocalProduct::BossedOther);
}

void TTimerThread::AutoSyncSiHui()
{
    databasePass(TLocalProduct::SiHui);
}

TSyncPriceOptions TTimerThread::priceOptions() const
{
    TSyncPriceOptions o;
    o.SyncPlatPriceType = FSyncPlatPriceType;
    o.SyncCirclePriceType = FSyncCirclePriceType;
    o.SyncStockAmountType = FSyncStockAmountType;
    o.SyncPlatPriceRate = FSyncPlatPriceRate;
    o.SyncCirclePriceRate = FSyncCirclePriceRate;
    o.PlatPriceField = FPlatPriceField;
    o.CirclePriceField = FCirclePriceField;
    return o;
}

void TTimerThread::AutoSyncNetQuarn()
{
    TNetQuarnPassInput in;
    in.LoginUrl = FLoginUrl;
    in.QuarnNo = FQuarnNo;
    in.StockNo = FStockNo;
    in.CompNo = FCompNo;
    in.ShopNo = FGlobalShopNo;
    in.UserName = FGlobalUserName;
    // Assigns only the TSyncPriceOptions base part of `in`.
    static_cast<TSyncPriceOptions &>(in) = priceOptions();
    const TPassPost post = [this](const QString &url, const TMultipartForm &form, QByteArray &reply) {
        QString error;
        // The post's own error text is discarded; only its success flag reaches the pass.
        return PostMultipartForm(url, form, reply, error);
    };
    QString error;
    switch (RunNetQuarnPass(in, m_uploadUrl, post, [this] { return isInterruptionRequested(); }, &error)) {
    case TPassEnd::Stopped:
        throw SilentAbort();
    case TPassEnd::Failed:
        // an unusable reply ends this pass only; the next one follows after the period
        throw ActionError(error);
    case TPassEnd::FirstPageFailed:
    // A failed first page ends the pass like a completed one, with no error recorded.
    case TPassEnd::Completed:
        break;
    }
}

void TTimerThread::databasePass(TLocalProduct product)
{
    // No database is used here, so the pass does nothing.
    if (!m_hasDatabase)
        return;
    if (!FDConn) {
        FDConn = CreateDbConnection();
        FDConn->Params = m_params;
    }
    // Opened lazily and reused across passes; after a failure Execute closed it, so the next pass
    // reopens it here.
    if (!FDConn->Connected())
        FDConn->Open();
    TAutoSyncSettings settings;
    settings.ShopNo = FGlobalShopNo;
    settings.UserName = FGlobalUserName;
    settings.FieldConfig = FCommonFieldConfig;
    settings.StockNo = FStockNo;
    settings.CompNo = FCompNo;
    static_cast<TSyncPriceOptions &>(settings) = priceOptions();

    TAutoSyncHooks hooks;
    hooks.StopRequested = [this] { return isInterruptionRequested(); };
    hooks.Upload = [this](const TPartUploadRequest &request) {
        QByteArray response;
        QString error;
        // The reply and the error are ignored, so a failed upload does not stop the pass.
        PostMultipartForm(m_uploadUrl, request.Form(), response, error);
    };
    RunAutoSyncPass(product, *FDConn, settings, hooks);
}

bool TTimerThread::PostMultipartForm(const QString &Url, TMultipartForm Source, QByteArray &Response, QString &ErrMsg)
{
    ErrMsg.clear();
    Response.clear();
    if (Url.isEmpty()) {
        ErrMsg = QStringLiteral("请求地址不能为空！");
        // This throws instead of returning false, so an empty URL ends the whole loop and not just
        // the pass.
        throw SilentAbort();
    }
    return PostRequestBody(Url, Source.contentType(), Source.body(), Response, ErrMsg,
                           [this] { return isInterruptionRequested(); });
}

namespace
{

QList<QPointer<QThread>> &stoppedThreads()
{
    // QPointer entries turn null once their thread is deleted.
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

void StopTimerThread(QThread *thread)
{
    if (!thread)
        return;
    if (GlobalTimerThread == thread)
        GlobalTimerThread = nullptr;
    QList<QPointer<QThread>> &stopped = stoppedThreads();
    // Entries of already deleted threads are pruned; a thread already in the list returns here, so
    // it is never connected or deleted twice.
    stopped.removeAll(nullptr);
    if (stopped.contains(thread))
        return;
    thread->requestInterruption();
    if (auto *timer = qobject_cast<TTimerThread *>(thread))
        emit timer->stopRequested();
    // connected before the test, so that an end in between is not missed
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread is not running, so no finished signal will follow and it is deleted at once.
    if (thread->isFinished() || !thread->isRunning()) {
        delete thread;
        return;
    }
    stopped.append(thread);
}

bool WaitForStoppedTimerThreads(int timeoutMs)
{
    // One deadline covers all threads, so the total wait is bounded by timeoutMs and not granted
    // per thread.
    const QDeadlineTimer deadline(timeoutMs);
    bool allEnded = true;
    // Iterates over a copy; threads that are still running stay in the list, and the function then
    // returns false.
    const QList<QPointer<QThread>> threads = stoppedThreads();
    for (const QPointer<QThread> &thread : threads) {
        if (!thread)
            continue;
        if (thread->wait(deadline))
            delete thread.data();
        else
            allEnded = false;
    }
    stoppedThreads().removeAll(nullptr);
    return allEnded;
}

int TimerThreadExitWaitMs()
{
    // The login timeout in milliseconds plus a 2000 ms margin, e.g. 15 s gives 17000 ms.
    return SqlServerLoginTimeoutSeconds() * 1000 + 2000;
}
