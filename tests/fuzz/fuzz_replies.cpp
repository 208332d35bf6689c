// Every reply decision on any bytes: one decision, never a crash, and never a success that
// the reply did not spell out.
#include "uBatchUpload.h"
#include "uCallbackBrowser.h"
#include "uLogin.h"
#include "uUpLoadProgress.h"
#include "uUpdateCheck.h"
#include "uWebSocketChannel.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Each decision runs on the same bytes, and any broken rule calls __builtin_trap so the fuzzer
// records the input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const TLoginDecision login = DecideLoginReply(bytes);
    // A login taken as a success must carry both a shop number and a customer number.
    if (login.outcome == TLoginOutcome::Success && (login.shopNo.isEmpty() || login.custNo.isEmpty()))
        __builtin_trap();
    // Whatever the outcome, neither number may be the literal text null.
    if (login.shopNo == QLatin1String("null") || login.custNo == QLatin1String("null"))
        __builtin_trap();

    const TUpdateDecision update = DecideToolUpdate(true, bytes, QStringLiteral("1.0.0.0"));
    // A decision that forces an update must leave its message empty.
    if (update.mustUpdate && !update.message.isEmpty())
        __builtin_trap();

    using Action = TUploadReplyDecision::Action;
    const TUploadReplyDecision upload = DecideUploadReply(true, bytes, QString());
    // An error box needs text to show, and following a key needs the key.
    if (upload.Kind == Action::ErrorBox && upload.BoxText.isEmpty())
        __builtin_trap();
    if (upload.Kind == Action::FollowKey && upload.KeyNo.isEmpty())
        __builtin_trap();
    if (upload.FailureList.isDefined() && !upload.FailureList.isArray())
        __builtin_trap();

    using Kind = TProgressReplyDecision::Kind;
    const TProgressReplyDecision progress = DecideProgressReply(bytes);
    // A failure list may appear only as an array, and only with a finished result.
    if (progress.FailureList.isDefined() && (!progress.FailureList.isArray() || progress.Result != Kind::Finished))
        __builtin_trap();

    // The sound lookup has no result to check; it only must not crash.
    NotificationSounds(QString::fromUtf8(bytes));
    QString user, password;
    // The prefix is put in front so that the fuzz bytes reach the parsing past it; on success,
    // neither field may be the text null.
    if (ParseRegisterCallback(QStringLiteral("CallBackDelphi:") + QString::fromUtf8(bytes), user, password) &&
        (user == QLatin1String("null") || password == QLatin1String("null")))
        __builtin_trap();
    return 0;
}
