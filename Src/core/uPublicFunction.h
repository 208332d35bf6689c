#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include "uMultipart.h"

class QThread;

// ---- "Config.ini": every section and key of the program -------------------------------
namespace Config {
inline const QString FileName = QStringLiteral("Config.ini");

inline const QString SectionUser = QStringLiteral("UserConfig");
inline const QString KeyUserName = QStringLiteral("UserName");
inline const QString KeyPassWord = QStringLiteral("PassWord");
inline const QString KeyAutoLogin = QStringLiteral("AutoLogin");
inline const QString KeySavePassWord = QStringLiteral("SavePassWord");
inline const QString KeyAutoRun = QStringLiteral("AutoRun");
inline const QString KeyIntervalPeriodIndex = QStringLiteral("IntervalPeriodIndex");
constexpr int DefaultIntervalPeriodIndex = 2;

// One connection section per local product, by source-software code ("0", "1", "2").
inline const QString SectionLocalQuarn = QStringLiteral("MSSQL_Pool_Local_Quarn");
inline const QString SectionLocalBossed = QStringLiteral("MSSQL_Pool_Local_Bossed");
inline const QString SectionLocalSiHui = QStringLiteral("MSSQL_Pool_Local_SiHui");
QString connectionSection(const QString &softType);

inline const QString KeyServer = QStringLiteral("Server");
inline const QString KeyDatabase = QStringLiteral("Database");
inline const QString KeyVerifyType = QStringLiteral("VerifyType");
constexpr int DefaultVerifyType = 1; // 0 Windows authentication, 1 SQL Server authentication
inline const QString KeyUser_Name = QStringLiteral("User_Name");
inline const QString KeyPassword = QStringLiteral("Password");

// The 19 mapping keys, in the order of the TFieldConfig fields they fill.
inline const QString KeyFieldConfigPartNo = QStringLiteral("FieldConfigPartNo");
inline const QString KeyFieldConfigPartName = QStringLiteral("FieldConfigPartName");
inline const QString KeyFieldConfigOENo = QStringLiteral("FieldConfigOENo");
inline const QString KeyFieldConfigPartNum = QStringLiteral("FieldConfigPartNum");
inline const QString KeyFieldConfigPartUniversalNum = QStringLiteral("FieldConfigPartUniversalNum");
inline const QString KeyFieldConfigBrand = QStringLiteral("FieldConfigBrand");
inline const QString KeyFieldConfigPartModel = QStringLiteral("FieldConfigPartModel");
inline const QString KeyFieldConfigPartUniversalMode = QStringLiteral("FieldConfigPartUniversalMode");
inline const QString KeyFieldConfigArea = QStringLiteral("FieldConfigArea");
inline const QString KeyFieldConfigPartSpec = QStringLiteral("FieldConfigPartSpec");
inline const QString KeyFieldConfigStandard = QStringLiteral("FieldConfigStandard");
inline const QString KeyFieldConfigMake = QStringLiteral("FieldConfigMake");
inline const QString KeyFieldConfigUnit = QStringLiteral("FieldConfigUnit");
inline const QString KeyFieldConfigStockAmount = QStringLiteral("FieldConfigStockAmount");
inline const QString KeyFieldConfigSalePrice1 = QStringLiteral("FieldConfigSalePrice1");
inline const QString KeyFieldConfigSalePrice2 = QStringLiteral("FieldConfigSalePrice2");
inline const QString KeyFieldConfigSalePrice3 = QStringLiteral("FieldConfigSalePrice3");
inline const QString KeyFieldConfigSalePrice4 = QStringLiteral("FieldConfigSalePrice4");
inline const QString KeyFieldConfigSalePrice5 = QStringLiteral("FieldConfigSalePrice5");
const QStringList &fieldConfigKeys();

inline const QString SectionNetQuarn = QStringLiteral("Net_Quarn");
inline const QString KeyQuarnNo = QStringLiteral("QuarnNo");
inline const QString KeyQuarnUser = QStringLiteral("QuarnUser");
inline const QString KeyQuarnPassword = QStringLiteral("QuarnPassword");
} // namespace Config

// ---- text -------------------------------------------------------------------------------
// The text without the blanks and control characters (everything up to U+0020) at either end.
// Other blanks stay: a full-width blank or a no-break space is part of what the dealer typed.
QString TrimText(const QString &text);
// The same for bytes: every byte up to 0x20 at either end goes. In UTF-8 such bytes never
// belong to a longer character, so the text of the bytes is trimmed as above.
QByteArray TrimText(const QByteArray &bytes);

// ---- settings helpers -------------------------------------------------------------------
QString ReadConfigString(const QString &section, const QString &key, const QString &defaultValue);
int ReadConfigInteger(const QString &section, const QString &key, int defaultValue);
bool ReadConfigBool(const QString &section, const QString &key, bool defaultValue);
bool WriteConfigString(const QString &section, const QString &key, const QString &value);
bool WriteConfigInteger(const QString &section, const QString &key, int value);
bool WriteConfigBool(const QString &section, const QString &key, bool value);

// The folder that holds "Config.ini", "NewOrderTip.wav" and the updater: the executable's
// own folder unless a test points it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString &folder);
QString ConfigFilePath();

// ---- system helpers ---------------------------------------------------------------------
QString GetLocalComputerName();
QString GetLocalUserName();

// ---- addresses --------------------------------------------------------------------------
// The platform's base address (no trailing slash) from VYN_PLATFORM_URL, else the local stand-in.
QString PlatformBaseUrl();
// The hosted service's fixed address (ending in "/") from VYN_HOSTED_URL, else the stand-in's.
QString HostedServiceUrl();
// An address a page may go to: http or https.
bool IsWebAddress(const QUrl &address);
// The address lies at the platform's own origin: the scheme, host and port of PlatformBaseUrl().
bool IsPlatformOrigin(const QUrl &address);
constexpr quint16 DefaultStandInPort = 18413;

// ---- HTTP -------------------------------------------------------------------------------
// One POST of `form` with a fresh client, waiting in a local event loop that ignores user
// input. True when the request completed (response holds the body); false with the error's
// text otherwise. An empty url sets "请求地址不能为空！" and throws SilentAbort.
// A reply above HttpMaxReplyBytes is not read further: the request counts as completed with an
// empty, unusable body (errorText says why), so each reader reports its own unusable reply.
// `answered`, when given, is true when the request completed or the server answered with an
// error status (300 or above, whatever its body), and false when it got no answer: refused,
// closed (a success status whose body broke off included), timed out or stopped. So a false
// result with `answered` true is always an error status. A request whose reply has not finished
// when its wait returns (one started while the application ends) has failed, unanswered.
bool PostMultipartForm(const QString &url, TMultipartForm form, QByteArray &response, QString &errorText,
                       bool *answered = nullptr);
// The same request for any body, whatever the url (an empty one fails as a request error).
// `stopRequested`, when given, is asked at least every StopPollMs while the request waits;
// true aborts it as a failed request.
// In both: when the dealer closes the window whose action waits (see TSynchronousWait), the
// request is aborted as a failed one and SilentAbort then ends that action; inside a
// TUnleavableWaits the window stays open and the request runs to its end.
bool PostRequestBody(const QString &url, const QByteArray &contentType, const QByteArray &body, QByteArray &response,
                     QString &errorText, const std::function<bool()> &stopRequested = {}, bool *answered = nullptr);
constexpr int StopPollMs = 50;
// What a box says of a request that failed: `lead`, then the request's own error text on a
// line of its own when there is one.
QString RequestFailureText(const QString &lead, const QString &errorText);

// A request that receives or sends nothing for this long fails like any other request error.
int HttpIdleTimeoutMs();
void SetHttpIdleTimeoutMs(int ms);
constexpr int DefaultHttpIdleTimeoutMs = 60000;
// However busy the connection, a request that has not finished after this long fails too.
int HttpDeadlineMs();
void SetHttpDeadlineMs(int ms);
constexpr int DefaultHttpDeadlineMs = 120000;
// The largest reply body the program reads.
constexpr qint64 HttpMaxReplyBytes = 16 * 1024 * 1024;

// ---- sign-in values and other program-wide values ---------------------------------------
extern QString GlobalCustNo;
extern QString GlobalCustName;
extern QString GlobalShopNo;
extern QString GlobalUserName;
extern QString GlobalPassWord;
extern QString GlobalLoginUrl;
extern QString GlobalQuarnNo;
extern QPointer<QObject> MainFormHandle;
// The one running timed-publication thread, if any.
extern QPointer<QThread> GlobalTimerThread;

void ClearSignInValues();
