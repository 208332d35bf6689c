/*
 * Builds the multipart forms sent to the hosted Quarn service and turns its JSON replies into
 * login decisions, company and warehouse lists, grid rows and a timed upload pass. Login runs in
 * two steps: the reply to LoginUrlForm is decoded from the dealers' code page and yields the base
 * URL, then the reply to NetLoginForm decides the sign-in. The company and warehouse lists supply
 * the CompNo and StockNo that page requests carry. ReadPartsPageReply classifies a page reply
 * first, and only an Ok reply is read further, by ReadPartsPage for the grid or element by element
 * in RunNetQuarnPass through NetQuarnAutoSyncItem. Unreadable data surfaces as ActionError, and a
 * stop request inside the pass as SilentAbort.
 */
#include "uNetQuarnService.h"

#include "uErrors.h"
#include "uLocalSearchSql.h"
#include "uPublicFunction.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace
{

// A member's plain text; empty when it is absent or null.
QString plain(const JsonValue *v)
{
    // A null pointer and a JSON null both become empty text, so callers treat an absent, a null
    // and an empty member alike.
    if (!v || v->type() == JsonValue::Type::Null)
        return {};
    return v->plainText();
}

// An empty string still counts as present; only an absent member or a JSON null fails.
bool hasMember(const JsonValue &o, const QString &name)
{
    const JsonValue *v = o.member(name);
    return v && v->type() != JsonValue::Type::Null;
}

// An object that holds both "success" and "root".
bool hasSuccessAndRoot(const JsonValue &reply)
{
    // Without both members the callers do not look at "success" at all and report the reply as
    // unusable or the address as not obtained.
    return reply.isObject() && hasMember(reply, QStringLiteral("success")) && hasMember(reply, QStringLiteral("root"));
}

// An absent, null or empty "msg" all fall back to `fallback`.
QString msgOr(const JsonValue &o, const QString &fallback)
{
    const QString msg = plain(o.member(QStringLiteral("msg")));
    return msg.isEmpty() ? fallback : msg;
}

// A refusal never carries a login URL.
TNetLoginDecision refusal(const QString &message)
{
    return {false, message, {}};
}

// The service answers in the code page of the dealers' systems, GBK on Chinese Windows, which
// GB18030 reads; a Qt without that converter reads the system's own code page.
QString decodeDealerCodePage(const QByteArray &bytes)
{
    // isValid is false when Qt was built without a GB18030 converter, and the system code page is
    // used instead.
    QStringDecoder gbk("GB18030");
    if (gbk.isValid())
        return gbk.decode(bytes);
    QStringDecoder system(QStringConverter::System);
    return system.decode(bytes);
}

// The account's sign-in and every later request, password included, go to this address.
bool isAccountAddress(const QString &url)
{
    const QUrl u(url);
    // A relative path or a URL without a host fails here, so a refused address is never used for
    // the sign-in.
    return u.isValid() && IsWebAddress(u) && !u.host().isEmpty();
}

} // namespace

QString NetQuarn::AccountUrl(const QString &loginUrl, const QString &path, const QString &quarnNo)
{
    return loginUrl + path + QStringLiteral("?quarnno=") + QString::fromLatin1(QUrl::toPercentEncoding(quarnNo));
}

TNetLoginDecision DecideLoginUrlReply(const QByteArray &reply)
{
    // The bytes are decoded to text, trimmed, and re-encoded as UTF-8 for the parser, unlike the
    // login reply, which is parsed as it arrives.
    const JsonValue json = ParseJson(TrimText(decodeDealerCodePage(reply)).toUtf8());
    // The checks run in order: structure, then "success", then "root.loginUrl", then the scheme.
    // Only a refusal by "success" can show the service's own "msg".
    if (!hasSuccessAndRoot(json))
        return refusal(NetQuarn::LoginAddressFailed);
    if (!IsSuccessReply(json))
        return refusal(msgOr(json, NetQuarn::CheckUserOrPassword));
    const JsonValue *root = json.member(QStringLiteral("root"));
    // A "root" that is not an object, such as a bare string, reads as no URL at all.
    const QString url = root->isObject() ? plain(root->member(QStringLiteral("loginUrl"))) : QString();
    if (url.isEmpty())
        return refusal(NetQuarn::LoginAddressFailed);
    if (!isAccountAddress(url))
        return refusal(NetQuarn::LoginAddressNotWeb);
    return {true, {}, url};
}

TNetLoginDecision DecideNetLoginReply(const QByteArray &reply)
{
    // This reply is parsed as UTF-8 bytes directly, with no code-page decoding.
    const JsonValue json = ParseJson(TrimText(reply));
    if (!hasSuccessAndRoot(json))
        return refusal(NetQuarn::LoginAddressFailed);
    if (!IsSuccessReply(json))
        return refusal(msgOr(json, NetQuarn::CheckUserOrPassword));
    const JsonValue *root = json.member(QStringLiteral("root"));
    // The sign-in is accepted only through "root.result"; "success" true with "result" absent or
    // null still fails. A refusal by "result" takes its message from "root", not from the top
    // level.
    if (!root->isObject() || !hasMember(*root, QStringLiteral("result")))
        return refusal(NetQuarn::LoginAddressFailed);
    // the JSON text: the number 0 passes, the string "0" does not
    if (root->member(QStringLiteral("result"))->jsonText() != QLatin1String("0"))
        return refusal(msgOr(*root, NetQuarn::CheckUserOrPassword));
    return {true, {}, {}};
}

TMultipartForm LoginUrlForm(const QString &quarnNoAsTyped)
{
    TMultipartForm form;
    // The address request alone sends the account number without a charset, as typed and
    // untrimmed.
    form.AddPlainField(QStringLiteral("quarnno"), quarnNoAsTyped);
    return form;
}

TMultipartForm NetLoginForm(const QString &quarnNo, const QString &userName, const QString &password)
{
    TMultipartForm form;
    form.AddUtf8Field(QStringLiteral("compno"), quarnNo);
    form.AddUtf8Field(QStringLiteral("username"), userName);
    form.AddUtf8Field(QStringLiteral("password"), password);
    return form;
}

// ---- lists ----------------------------------------------------------------------------------

static QList<TNetListEntry> listEntries(const JsonValue &array, const QString &nameKey, const QString &codeKey)
{
    QList<TNetListEntry> out;
    // Each array element gives one entry, in order; duplicates are kept.
    for (const JsonValue &e : array.items())
        out.append({plain(e.member(nameKey)), plain(e.member(codeKey))});
    return out;
}

std::optional<QList<TNetListEntry>> ReadCompanyList(const QByteArray &reply)
{
    // An empty body is no list, while "[]" gives an empty list.
    const QByteArray trimmed = TrimText(reply);
    if (trimmed.isEmpty())
        return std::nullopt;
    const JsonValue json = ParseJson(trimmed);
    if (!json.isArray())
        return std::nullopt;
    return listEntries(json, QStringLiteral("compname"), QStringLiteral("compno"));
}

std::optional<QList<TNetListEntry>> ReadStockList(const QByteArray &reply)
{
    const JsonValue json = ParseJson(TrimText(reply));
    // Unlike the company list, the warehouse list needs "success" to be true as well.
    if (!hasSuccessAndRoot(json) || !IsSuccessReply(json))
        return std::nullopt;
    const JsonValue *root = json.member(QStringLiteral("root"));
    if (!root->isArray())
        return std::nullopt;
    return listEntries(*root, QStringLiteral("stockname"), QStringLiteral("stockno"));
}

TMultipartForm StockListForm(const QString &compNo)
{
    TMultipartForm form;
    form.AddUtf8Field(QStringLiteral("compno"), compNo);
    return form;
}

// ---- page -----------------------------------------------------------------------------------

QList<QPair<QString, QString>> TNetPartsPageRequest::Fields() const
{
    QList<QPair<QString, QString>> out;
    auto criterion = [&out](const char *name, const QString &value) {
        const QString v = TrimText(value);
        if (!v.isEmpty())
            out.append({QString::fromLatin1(name), v});
    };
    // Criteria are sent trimmed, and empty ones are dropped, in this fixed field order.
    criterion("partno", PartNo);
    // " -1 " is also dropped, because the comparison is made on the trimmed text; an empty state
    // is dropped by the criterion lambda.
    if (TrimText(VynSyncState) != QLatin1String("-1"))
        criterion("vynsyncstate", VynSyncState);
    criterion("partname", PartName);
    criterion("partnum", PartNum);
    criterion("partuniversalnum", PartUniversalNum);
    criterion("oeno", OENo);
    criterion("modename", ModeName);
    criterion("partuniversalmode ", PartUniversalMode);
    criterion("brand", Brand);
    criterion("area", Area);
    criterion("make", Make);
    criterion("partspec", PartSpec);
    criterion("standard", Standard);
    // These four go even when empty, and untrimmed.
    out.append({QStringLiteral("stockno"), StockNo});
    out.append({QStringLiteral("compno"), CompNo});
    out.append({QStringLiteral("start"), QString::number(Start)});
    out.append({QStringLiteral("limit"), QString::number(Limit)});
    return out;
}

TMultipartForm TNetPartsPageRequest::Form() const
{
    // These four fields go without a charset; every criterion, the state filter included, is sent
    // as UTF-8.
    static const QStringList withoutCharset = {QStringLiteral("stockno"), QStringLiteral("compno"),
                                               QStringLiteral("start"), QStringLiteral("limit")};
    TMultipartForm form;
    for (const auto &f : Fields()) {
        if (withoutCharset.contains(f.first))
            form.AddPlainField(f.first, f.second);
        else
            form.AddUtf8Field(f.first, f.second);
    }
    return form;
}

QString TNetPartsPageReply::BoxText() const
{
    return Msg.isEmpty() ? NetQuarn::QueryFailed : Msg;
}

TNetPartsPageReply ReadPartsPageReply(const QByteArray &reply)
{
    // The kind starts as Unusable, so an unparsable reply returns Unusable with an empty Msg, and
    // BoxText then gives QueryFailed.
    TNetPartsPageReply r;
    JsonValue json = ParseJson(TrimText(reply));
    if (!hasSuccessAndRoot(json))
        return r;
    if (!IsSuccessReply(json)) {
        r.kind = TNetPartsPageReply::Kind::Refused;
        r.Msg = plain(json.member(QStringLiteral("msg")));
        return r;
    }
    r.kind = TNetPartsPageReply::Kind::Ok;
    // `json` is moved out here and not touched afterwards.
    r.Reply = std::move(json);
    return r;
}

std::optional<QString> ReadLocaleDecimal(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The user's locale is tried first, then the C locale. In a locale with a comma for decimals,
    // "1,5" reads as 1.5, fails the plain pattern and returns "1.5".
    double value = QLocale().toDouble(t, &ok);
    if (!ok)
        value = QLocale::c().toDouble(t, &ok);
    // "inf" or "nan" text that a locale accepts is still refused.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // keep the digits as sent when they are plain decimal digits already
    static const QRegularExpression plainDecimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    // "12.50" matches and is returned as "12.50", trailing zero kept. "1e3" does not match and
    // comes back as "1000".
    if (plainDecimal.match(t).hasMatch())
        return t;
    // Shortest round-trip digits in fixed notation, so no exponent appears.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

namespace
{

qint64 readInteger(const JsonValue &o, const QString &name, bool &ok)
{
    const JsonValue *v = o.member(name);
    // The member's text must be a whole integer after trimming; "12.5", an empty text or an absent
    // member set `ok` false.
    const QString t = plain(v).trimmed();
    return t.toLongLong(&ok);
}

// The element's "partsInfoExpandPrice" as an object; its JSON text is read again, so a
// string holding an object's text does not pass.
const JsonValue *expandPrice(const JsonValue &element)
{
    const JsonValue *p = element.member(QStringLiteral("partsInfoExpandPrice"));
    // An absent member, a null, a number or a string all give nullptr.
    return p && p->isObject() ? p : nullptr;
}

} // namespace

TNetPartsPage ReadPartsPage(const TNetPartsPageReply &reply, qint64 maxRows)
{
    TNetPartsPage page;
    const JsonValue &json = reply.Reply;
    bool ok = false;
    // A non-integer total rejects the whole page before any row is read.
    page.Total = readInteger(json, QStringLiteral("total"), ok);
    if (!ok)
        throw ActionError(QStringLiteral("配件总数不是整数：") + plain(json.member(QStringLiteral("total"))));
    const JsonValue *root = json.member(QStringLiteral("root"));
    if (!root->isArray())
        throw ActionError(QStringLiteral("配件数据不是数组！"));
    // For example, maxRows 50 over 120 elements takes 50. A negative maxRows takes none, but
    // "total" and "root" are still checked.
    const qint64 taken = qBound<qint64>(0, maxRows, root->items().size());
    page.Rows.reserve(taken);
    // `index` counts from 1 so that the error text names the element as a user counts it.
    int index = 0;
    for (const JsonValue &e : root->items()) {
        if (index == taken)
            break;
        ++index;
        auto bad = [index](const QString &what) {
            return ActionError(QStringLiteral("第%1条配件数据有误：%2").arg(index).arg(what));
        };
        if (!e.isObject())
            throw bad(QStringLiteral("不是对象"));
        TPartRow row;
        const qint64 rowNo = readInteger(e, QStringLiteral("rowno"), ok);
        if (!ok)
            throw bad(QStringLiteral("rowno"));
        row.RowNo = QString::number(rowNo);
        // "partno" must be present and not null; an empty string is accepted.
        if (!hasMember(e, QStringLiteral("partno")))
            throw bad(QStringLiteral("partno"));
        row.PartNo = e.text(QStringLiteral("partno"));
        row.PartName = plain(e.member(QStringLiteral("partname")));
        row.PartNum = plain(e.member(QStringLiteral("partnum")));
        row.PartUniversalNum = plain(e.member(QStringLiteral("partuniversalnum")));
        row.OENo = plain(e.member(QStringLiteral("oeno")));
        row.PartSpec = plain(e.member(QStringLiteral("partspec")));
        row.ModeName = plain(e.member(QStringLiteral("modename")));
        row.PartUniversalMode = plain(e.member(QStringLiteral("partuniversalmode")));
        row.Brand = plain(e.member(QStringLiteral("brand")));
        row.Area = plain(e.member(QStringLiteral("area")));
        row.Make = plain(e.member(QStringLiteral("make")));
        row.Standard = plain(e.member(QStringLiteral("standard")));
        row.Unit = plain(e.member(QStringLiteral("unit")));
        // An absent stock amount reads as empty text, which ReadLocaleDecimal refuses, so stock is
        // required while prices are not.
        const std::optional<QString> stock = ReadLocaleDecimal(plain(e.member(QStringLiteral("stockamount"))));
        if (!stock)
            throw bad(QStringLiteral("stockamount"));
        row.StockAmount = *stock;
        const JsonValue *prices = expandPrice(e);
        if (!prices)
            throw bad(QStringLiteral("partsInfoExpandPrice"));
        QString *salePrices[] = {&row.SalePrice1, &row.SalePrice2, &row.SalePrice3, &row.SalePrice4, &row.SalePrice5};
        for (int k = 0; k < 5; ++k) {
            const QString name = QStringLiteral("saleprice%1").arg(k + 1);
            // unused price levels come empty, null or not at all: the local sources read them as 0
            const QString text = plain(prices->member(name));
            // For example, an empty "saleprice3" becomes "0", and " 12,5 " in a comma-decimal
            // locale becomes "12.5".
            if (text.trimmed().isEmpty()) {
                *salePrices[k] = QStringLiteral("0");
                continue;
            }
            const std::optional<QString> price = ReadLocaleDecimal(text);
            if (!price)
                throw bad(name);
            *salePrices[k] = *price;
        }
        const qint64 state = readInteger(e, QStringLiteral("vynsyncstate"), ok);
        if (!ok)
            throw bad(QStringLiteral("vynsyncstate"));
        // The state is narrowed to int as read.
        row.VynSyncState = int(state);
        row.VynSyncStateDesc = plain(e.member(QStringLiteral("vynsyncstatedesc")));
        // A row is appended only after all its fields read, and any later throw discards the whole
        // page.
        page.Rows.append(std::move(row));
    }
    return page;
}

TMultipartForm UpdateVynSyncStateForm(const QString &partNo, int syncType)
{
    TMultipartForm form;
    form.AddUtf8Field(QStringLiteral("partno"), partNo);
    // The 0-based syncType becomes the service's state: syncType 0 sends "1".
    form.AddPlainField(QStringLiteral("vynsyncstate"), QString::number(syncType + 1));
    return form;
}

TStateWriteBack DecideStateWriteBack(bool requestOk, bool answered, const QByteArray &reply)
{
    // A failed request is NotTaken when the service answered with an error status, and Unreachable
    // when nothing came back.
    if (!requestOk)
        return answered ? TStateWriteBack::NotTaken : TStateWriteBack::Unreachable;
    // What the service answers on success is not known, so only a refusal it spells out counts.
    const JsonValue parsed = ParseJson(TrimText(reply));
    const JsonValue *success = parsed.isObject() ? parsed.valueOf(QStringLiteral("success")) : nullptr;
    // Only an object whose "success" is given and not the literal true gives NotTaken. For example
    // {"success":false} or {"success":"true"} give NotTaken, while {"msg":"x"} or an empty body
    // give Taken.
    return success && !success->isTrue() ? TStateWriteBack::NotTaken : TStateWriteBack::Taken;
}

// ---- the timed pass -------------------------------------------------------------------------

namespace
{

// A number read from the element in the user's format; ActionError when it is none.
double passNumber(const QString &text, const QString &what)
{
    bool ok = false;
    // Empty text fails both locales and throws, naming the member.
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw ActionError(QStringLiteral("不是数字：") + what);
    return v;
}

// The chosen price of an element: the member named by the lower-cased field, 0 when its
// text is empty.
double passPrice(const JsonValue &prices, const QString &field)
{
    // The field is lower-cased, so "SalePrice2" reads "saleprice2". An absent member throws,
    // unlike in ReadPartsPage where it reads as 0, while a present empty or null member gives 0.
    const JsonValue *v = prices.member(field.toLower());
    if (!v)
        throw ActionError(QStringLiteral("缺少价格：") + field.toLower());
    const QString text = plain(v);
    return text.trimmed().isEmpty() ? 0.0 : passNumber(text, field.toLower());
}

} // namespace

JsonPairs NetQuarnAutoSyncItem(const JsonValue &element, const TNetQuarnPassInput &in)
{
    if (!element.isObject())
        throw ActionError(QStringLiteral("配件数据不是对象"));
    if (!hasMember(element, QStringLiteral("partno")))
        throw ActionError(QStringLiteral("缺少partno"));
    // The amount goes to the upload as received; the parsed number only feeds the price
    // computation.
    const QString amount = plain(element.member(QStringLiteral("stockamount")));
    const double stock = passNumber(amount, QStringLiteral("stockamount"));
    const JsonValue *prices = expandPrice(element);
    if (!prices)
        throw ActionError(QStringLiteral("partsInfoExpandPrice不是对象"));

    const TItemPriceTexts texts =
        ItemPriceTexts(in.PlatPriceField, in.SyncPlatPriceRate, in.CirclePriceField, in.SyncCirclePriceRate, stock,
                       [prices](const QString &field) { return passPrice(*prices, field); });

    return {
        {QStringLiteral("shopno"), in.ShopNo},
        {QStringLiteral("partno"), plain(element.member(QStringLiteral("partno")))},
        {QStringLiteral("stockshowtype"), QString::number(in.SyncStockAmountType)},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("issaling"), QStringLiteral("-1")},
        {QStringLiteral("platpriceshowtype"), QString::number(in.SyncPlatPriceType)},
        {QStringLiteral("price"), texts.Price},
        {QStringLiteral("money"), texts.Money},
        {QStringLiteral("circlepriceshowtype"), QString::number(in.SyncCirclePriceType)},
        {QStringLiteral("circleprice"), texts.CirclePrice},
    };
}

TPassEnd RunNetQuarnPass(const TNetQuarnPassInput &in, const QString &uploadUrl, const TPassPost &post,
                         const std::function<bool()> &stopRequested, QString *error)
{
    // Built once; every page of the pass posts to the same URL.
    const QString pageUrl = NetQuarn::AccountUrl(in.LoginUrl, NetQuarn::PagePath, in.QuarnNo);
    qint64 total = 0;
    // Handles page p: the number of rows it brought, none when its request failed. An unusable
    // reply or element throws.
    auto handlePage = [&](qint64 p) -> std::optional<qint64> {
        TNetPartsPageRequest request;
        // Only the state filter "4", the warehouse, the company and the paging fields are sent,
        // since every other criterion stays empty.
        request.VynSyncState = QStringLiteral("4");
        request.StockNo = in.StockNo;
        request.CompNo = in.CompNo;
        request.Start = PageOffset(NetQuarnPassPageSize, p);
        request.Limit = NetQuarnPassPageSize;
        QByteArray body;
        // A failed request is not an error here: the caller decides whether to skip the page or
        // end the pass. The stop check follows only an answered page.
        if (!post(pageUrl, request.Form(), body))
            return std::nullopt;
        if (stopRequested())
            throw SilentAbort();
        const TNetPartsPageReply reply = ReadPartsPageReply(body);
        if (reply.kind != TNetPartsPageReply::Kind::Ok)
            throw ActionError(reply.BoxText());
        if (p == 1) {
            bool ok = false;
            // The total is taken from the first page alone; the totals of later pages are ignored.
            total = plain(reply.Reply.member(QStringLiteral("total"))).trimmed().toLongLong(&ok);
            if (!ok)
                throw ActionError(QStringLiteral("total"));
        }
        const JsonValue *root = reply.Reply.member(QStringLiteral("root"));
        if (!root->isArray())
            throw ActionError(QStringLiteral("root"));
        // a page never uploads more parts than were asked for
        const QList<JsonValue> elements = root->items().mid(0, NetQuarnPassPageSize);
        QList<JsonPairs> items;
        items.reserve(elements.size());
        for (const JsonValue &e : elements) {
            if (stopRequested())
                throw SilentAbort();
            items.append(NetQuarnAutoSyncItem(e, in));
        }
        TMultipartForm upload;
        upload.AddUtf8Field(QStringLiteral("operator"), in.UserName);
        upload.AddUtf8Field(QStringLiteral("data"), JsonArrayAscii(items));
        QByteArray ignored;
        // The upload result is ignored, so a failed upload neither stops the pass nor marks it
        // Failed. A page with no elements is still uploaded.
        post(uploadUrl, upload, ignored);
        // The count reports the elements read, which is what ends the pass on an empty page.
        return elements.size();
    };

    try {
        const std::optional<qint64> firstRows = handlePage(1);
        if (!firstRows)
            return TPassEnd::FirstPageFailed;
        // the total only bounds the pages; a service that runs out of rows, or stops answering,
        // ends the pass whatever total it claimed
        const qint64 pages = *firstRows > 0 ? PageCount(total, NetQuarnPassPageSize) : 1;
        bool previousFailed = false;
        for (qint64 p = 2; p <= pages; ++p) {
            if (stopRequested())
                return TPassEnd::Stopped;
            const std::optional<qint64> rows = handlePage(p);
            // One failed page is skipped. A second failure in a row breaks the loop, and the pass
            // still ends Completed.
            if (!rows) {
                if (previousFailed)
                    break;
                previousFailed = true;
                continue;
            }
            // The first empty page ends the pass as Completed, even when the total promised more.
            if (*rows == 0)
                break;
            previousFailed = false;
        }
    } catch (const SilentAbort &) {
        return TPassEnd::Stopped;
    } catch (const ActionError &e) {
        if (error)
            *error = e.message();
        return TPassEnd::Failed;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return TPassEnd::Failed;
    }
    return TPassEnd::Completed;
}
