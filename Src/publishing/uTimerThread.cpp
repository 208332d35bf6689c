#include "uTimerThread.h"

#include "uDbConnection.h"
#include "uErrors.h"
#include "uNetQuarnService.h"
#include "uPublicFunction.h"

#include <QMutexLocker>
#include <QScopeGuard>

TTimerThread::TTimerThread(const QString &FGlobalShopNo, const QString &FGlobalUserName, const QString &FServerName,
                           const QString &FDBName, int FVerifyType, const QString &FDBUser, const QString &FDBPassWord,
                           bool &FlagConnect)
    : FGlobalShopNo(FGlobalShopNo), FGlobalUserName(FGlobalUserName), FServerName(FServerName), FDBName(FDBName),
      FVerifyType(FVerifyType), FDBUser(FDBUser), FDBPassWord(FDBPassWord), m_hasDatabase(true),
      m_uploadUrl(PlatformBaseUrl() + AutoSyncPartStockPath)
{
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
    requestInterruption();
    wait();
}

QString TTimerThread::lastPassError() const
{
    QMutexLocker lock(&m_errorLock);
    return m_lastPassError;
}

void TTimerThread::run()
{
    Execute();
}

void TTimerThread::Execute()
{
    const auto dropConnection = qScopeGuard([this] { FDConn.reset(); });
    while (!isInterruptionRequested()) {
        try {
            runPass();
        } catch (const SilentAbort &) {
            return;
        } catch (const std::exception &e) {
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
    const qint64 slices = FIntervalPeriod <= 0 ? 0 : (qint64(FIntervalPeriod) + TimerSleepSlice - 1) / TimerSleepSlice;
    for (qint64 i = 0; i < slices; ++i) {
        if (isInterruptionRequested())
            return;
        msleep(TimerSleepSlice);
    }
}

void TTimerThread::runPass()
{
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

void TTimerThread::AutoSyncNetQuarn()
{
    TNetQuarnPassInput in;
    in.LoginUrl = FLoginUrl;
    in.QuarnNo = FQuarnNo;
    in.StockNo = FStockNo;
    in.CompNo = FCompNo;
    in.ShopNo = FGlobalShopNo;
    in.UserName = FGlobalUserName;
    in.SyncPlatPriceType = FSyncPlatPriceType;
    in.SyncCirclePriceType = FSyncCirclePriceType;
    in.SyncStockAmountType = FSyncStockAmountType;
    in.SyncPlatPriceRate = FSyncPlatPriceRate;
    in.SyncCirclePriceRate = FSyncCirclePriceRate;
    in.PlatPriceField = FPlatPriceField;
    in.CirclePriceField = FCirclePriceField;
    const TPassPost post = [this](const QString &url, const TMultipartForm &form, QByteArray &reply) {
        QString error;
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
    case TPassEnd::Completed:
        break;
    }
}

void TTimerThread::databasePass(TLocalProduct product)
{
    if (!m_hasDatabase)
        return;
    if (!FDConn) {
        FDConn = CreateDbConnection();
        FDConn->Params = m_params;
    }
    if (!FDConn->Connected())
        FDConn->Open();
    TAutoSyncSettings settings;
    settings.ShopNo = FGlobalShopNo;
    settings.UserName = FGlobalUserName;
    settings.FieldConfig = FCommonFieldConfig;
    settings.StockNo = FStockNo;
    settings.CompNo = FCompNo;
    settings.SyncPlatPriceType = FSyncPlatPriceType;
    settings.SyncCirclePriceType = FSyncCirclePriceType;
    settings.SyncStockAmountType = FSyncStockAmountType;
    settings.SyncPlatPriceRate = FSyncPlatPriceRate;
    settings.SyncCirclePriceRate = FSyncCirclePriceRate;
    settings.PlatPriceField = FPlatPriceField;
    settings.CirclePriceField = FCirclePriceField;

    TAutoSyncHooks hooks;
    hooks.StopRequested = [this] { return isInterruptionRequested(); };
    hooks.Upload = [this](const TPartUploadRequest &request) {
        QByteArray response;
        QString error;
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
        throw SilentAbort();
    }
    return PostRequestBody(Url, Source.contentType(), Source.body(), Response, ErrMsg,
                           [this] { return isInterruptionRequested(); });
}

void StopTimerThread(QThread *thread)
{
    if (!thread)
        return;
    thread->requestInterruption();
    thread->wait();
    if (GlobalTimerThread == thread)
        GlobalTimerThread = nullptr;
    delete thread;
}
