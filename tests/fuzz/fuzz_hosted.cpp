// Every reader of the hosted service's replies on any bytes, and the hosted timed pass fed the
// bytes as each of its pages: never a crash, never a success that the reply did not spell out,
// no page above the size asked, and a pass that ends by itself unless its pages keep bringing
// rows.
#include "MultipartParser.h"
#include "uErrors.h"
#include "uJson.h"
#include "uNetQuarnService.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace
{

bool isWebAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A decision either goes on or says why not.
void checkLoginDecision(const TNetLoginDecision &d, bool addressReply)
{
    if (d.ok == !d.message.isEmpty())
        __builtin_trap();
    if (d.ok && addressReply && !isWebAddress(d.loginUrl))
        __builtin_trap();
}

void checkPageReader(const TNetPartsPageReply &reply)
{
    if (reply.kind != TNetPartsPageReply::Kind::Ok) {
        if (reply.BoxText().isEmpty())
            __builtin_trap();
        return;
    }
    constexpr qint64 PageSize = 20;
    try {
        const TNetPartsPage page = ReadPartsPage(reply, PageSize);
        if (page.Rows.size() > PageSize)
            __builtin_trap();
        for (const TPartRow &r : page.Rows)
            for (const QString *price : {&r.SalePrice1, &r.SalePrice2, &r.SalePrice3, &r.SalePrice4, &r.SalePrice5})
                if (price->isEmpty())
                    __builtin_trap();
    } catch (const ActionError &) {
    }
}

void checkPass(const QByteArray &bytes, const TNetPartsPageReply &first)
{
    constexpr int MaxPages = 6;
    const QString uploadUrl = QStringLiteral("http://platform.invalid/uploadtool/parts/autoSyncPartStockByTool");
    TNetQuarnPassInput in;
    in.LoginUrl = QStringLiteral("http://hosted.invalid/a/");
    in.QuarnNo = QStringLiteral("Q1&x=1");
    in.CompNo = QStringLiteral("C01");
    in.ShopNo = QStringLiteral("S0001");
    in.UserName = QStringLiteral("demo");
    in.PlatPriceField = QStringLiteral("SalePrice2");
    in.CirclePriceField = QStringLiteral("SalePrice5");
    in.SyncPlatPriceRate = 1.5;
    in.SyncCirclePriceRate = 2;

    int pages = 0;
    int uploads = 0;
    const TPassPost post = [&](const QString &url, const TMultipartForm &form, QByteArray &reply) {
        if (url == uploadUrl) {
            ++uploads;
            const auto fields = StandIn::ParseMultipart(form.contentType(), form.body());
            const JsonValue items = ParseJson(StandIn::FieldValue(fields, QStringLiteral("data")));
            if (!items.isArray() || items.items().size() > NetQuarnPassPageSize)
                __builtin_trap();
            reply = "{}";
            return true;
        }
        ++pages;
        reply = bytes;
        return true;
    };
    const TPassEnd end = RunNetQuarnPass(in, uploadUrl, post, [&pages] { return pages >= MaxPages; });

    if (uploads > pages)
        __builtin_trap();
    if (first.kind != TNetPartsPageReply::Kind::Ok) {
        if (end != TPassEnd::Failed || pages != 1 || uploads != 0)
            __builtin_trap();
        return;
    }
    // a first page without rows, or a total within one page, asks for no second page
    const JsonValue *root = first.Reply.member(QStringLiteral("root"));
    bool totalOk = false;
    const qint64 total = first.Reply.text(QStringLiteral("total")).trimmed().toLongLong(&totalOk);
    if (root->isArray() && (root->items().isEmpty() || (totalOk && total <= NetQuarnPassPageSize)) && pages != 1)
        __builtin_trap();
    if (end == TPassEnd::Stopped && pages < MaxPages)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    checkLoginDecision(DecideLoginUrlReply(bytes), true);
    checkLoginDecision(DecideNetLoginReply(bytes), false);
    if (DecideNetLoginReply(bytes).ok && !bytes.contains("true"))
        __builtin_trap();

    ReadCompanyList(bytes);
    if (ReadStockList(bytes) && !bytes.contains("true"))
        __builtin_trap();

    const TNetPartsPageReply page = ReadPartsPageReply(bytes);
    if (page.kind == TNetPartsPageReply::Kind::Ok && !bytes.contains("true"))
        __builtin_trap();
    checkPageReader(page);

    // a success status is not taken only for an object that refuses; any failed request is not
    const TStateWriteBack writeBack = DecideStateWriteBack(true, true, bytes);
    if (writeBack == TStateWriteBack::Unreachable || (writeBack == TStateWriteBack::NotTaken && !bytes.contains('{')))
        __builtin_trap();
    if (DecideStateWriteBack(false, true, bytes) != TStateWriteBack::NotTaken ||
        DecideStateWriteBack(false, false, bytes) != TStateWriteBack::Unreachable)
        __builtin_trap();

    checkPass(bytes, page);
    return 0;
}
