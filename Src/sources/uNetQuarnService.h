#pragma once

#include "uJson.h"
#include "uMultipart.h"
#include "uPublicStruct.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The requests to the hosted Quarn service and the readers of its replies. No widget here:
// the hosted window and the timed pass both use it.
namespace NetQuarn
{
inline const QString LoginUrlPath = QStringLiteral("User/getLoginUrl.do");
inline const QString LoginSubmitPath = QStringLiteral("User/vynLoginSubmit.do");
inline const QString CompanyPath = QStringLiteral("Company/getallcompany.do");
inline const QString StockPath = QStringLiteral("Other/getStockInfo.do");
inline const QString PagePath = QStringLiteral("PartsInfo/findPageVynPartsInfo.do");
inline const QString UpdateStatePath = QStringLiteral("PartsInfo/updateVynSyncState.do");

inline const QString LoginAddressFailed = QStringLiteral("获取登录地址失败！");
inline const QString CheckUserOrPassword = QStringLiteral("请检查用户名或者密码是否正确！");
inline const QString QueryFailed = QStringLiteral("数据查询失败！");
inline const QString LoginAddressNotWeb = QStringLiteral("登录地址无效：只接受http或https地址！");

// An account endpoint: the base URL, the path and the account number, percent-encoded so that
// it stays one value of the query.
QString AccountUrl(const QString &loginUrl, const QString &path, const QString &quarnNo);
} // namespace NetQuarn

// What a reply of the account dialog's two requests means: go on (with the base URL of the
// address reply), or stop with a box of `message`.
struct TNetLoginDecision {
    bool ok = false;
    QString message; // caption "提示"
    QString loginUrl;
};

// The address reply, in the dealers' 8-bit code page (GBK); only an http or https address is
// taken.
TNetLoginDecision DecideLoginUrlReply(const QByteArray &reply);
// The account login reply, UTF-8.
TNetLoginDecision DecideNetLoginReply(const QByteArray &reply);

TMultipartForm LoginUrlForm(const QString &quarnNoAsTyped);
TMultipartForm NetLoginForm(const QString &quarnNo, const QString &userName, const QString &password);

// One entry of the company or warehouse list: shown name and code.
struct TNetListEntry {
    QString name;
    QString code;
    bool operator==(const TNetListEntry &) const = default;
};

// The company list: a bare array of {"compname","compno"}; none when unusable.
std::optional<QList<TNetListEntry>> ReadCompanyList(const QByteArray &reply);
// The warehouse list: {"success":true,"root":[{"stockname","stockno"}]}; none when unusable.
std::optional<QList<TNetListEntry>> ReadStockList(const QByteArray &reply);
TMultipartForm StockListForm(const QString &compNo);

// The page request: a criterion goes only when it is not empty (after trimming), the state
// filter only when it is not "-1"; "stockno", "compno", "start" and "limit" always.
struct TNetPartsPageRequest {
    QString PartNo, VynSyncState = QStringLiteral("-1"), PartName, PartNum, PartUniversalNum, OENo, ModeName,
                    PartUniversalMode, Brand, Area, Make, PartSpec, Standard;
    QString StockNo, CompNo;
    qint64 Start = 0;
    qint64 Limit = 50;

    // The form fields in order: name and value.
    QList<QPair<QString, QString>> Fields() const;
    TMultipartForm Form() const;
};

// A page reply as far as it is usable.
struct TNetPartsPageReply {
    enum class Kind {
        Unusable, // not an object with "success" and "root"
        Refused,  // "success" not true: Msg is the reply's "msg" (may be empty)
        Ok,
    };
    Kind kind = Kind::Unusable;
    QString Msg;
    JsonValue Reply; // the parsed reply when Ok
    // The box of a reply that is not Ok: "msg" when given, else "数据查询失败！".
    QString BoxText() const;
};
TNetPartsPageReply ReadPartsPageReply(const QByteArray &reply);

// The rows of an Ok page for the grid, at most `maxRows` of them, whatever the reply holds; an
// element that does not read ends with ActionError naming it, and nothing of the page is
// returned. An empty or missing price reads as 0.
struct TNetPartsPage {
    qint64 Total = 0;
    QList<TPartRow> Rows;
};
TNetPartsPage ReadPartsPage(const TNetPartsPageReply &reply, qint64 maxRows);

// A decimal number written in the user's number format (or plain JSON digits) as exact text
// with "."; none when it is no number.
std::optional<QString> ReadLocaleDecimal(const QString &text);

// The state write-back of one part: "partno" as it is in the grid, "vynsyncstate".
TMultipartForm UpdateVynSyncStateForm(const QString &partNo, int syncType);

// What became of one write-back, from PostMultipartForm's result, its `answered` flag and the
// reply body.
enum class TStateWriteBack {
    Taken,       // every other answer of a success status: an empty body, plain text, an
                 // unreadable reply, an array, an object without "success" or with it true
    NotTaken,    // an error status, or a JSON object whose "success" is given (not null) and
                 // is not the literal true
    Unreachable, // no answer at all: refused, closed or timed out
};
TStateWriteBack DecideStateWriteBack(bool requestOk, bool answered, const QByteArray &reply);

// ---- the timed pass -------------------------------------------------------------------------

struct TNetQuarnPassInput : TSyncPriceOptions {
    QString LoginUrl; // ends with "/"
    QString QuarnNo;
    QString StockNo;
    QString CompNo;
    QString ShopNo;
    QString UserName;
};

// One POST; true when the request completed with a success status (reply holds its body).
using TPassPost = std::function<bool(const QString &url, const TMultipartForm &form, QByteArray &reply)>;

enum class TPassEnd {
    Completed, // every page handled up to the first without rows (a later page whose request
               // failed skipped, two in a row end the pass)
    FirstPageFailed,
    Failed, // an unusable reply or an element that does not read
    Stopped,
};

inline constexpr int NetQuarnPassPageSize = 500;

// The timed items of one page element; ActionError when the element does not read.
JsonPairs NetQuarnAutoSyncItem(const JsonValue &element, const TNetQuarnPassInput &in);

// One pass: the parts asked for 500 at a time (state filter 4), each page uploaded by itself
// to `uploadUrl`, even an empty one, with at most 500 items. The service's total bounds the
// pages asked, and the first page that brings no rows ends the pass. `stopRequested` is asked
// before every page after the first, after every answered page and before every element.
// `error` gets the reason of a Failed pass.
TPassEnd RunNetQuarnPass(const TNetQuarnPassInput &in, const QString &uploadUrl, const TPassPost &post,
                         const std::function<bool()> &stopRequested, QString *error = nullptr);
