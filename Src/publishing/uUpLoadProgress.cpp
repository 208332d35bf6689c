/*
 * Follows an upload that the platform processes in the background. A modal dialog posts the
 * upload's key to the platform's progress address once per poll period, turns each reply into a
 * decision with DecideProgressReply, and adds the reported counts to its progress bar. A result
 * code of "0" keeps it waiting and restarts the timer. Any other usable code ends the wait: the
 * dialog asks the platform to delete the record, keeps the failure list, shows the summary and
 * accepts. A failed post, an unusable reply or an exception stops the polling instead, and the
 * close button that then appears is the only way out. TSplashAnimation paints its frames from a
 * timer that advances a frame counter.
 */
#include "uUpLoadProgress.h"

#include "uBaseForm.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uMultipart.h"
#include "uPublicFunction.h"
#include "uSynchronousWait.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

// Set by AfterUploadPartSearchResult only when it is empty; being a QPointer, it becomes null once
// that dialog is destroyed.
QPointer<TFrmUpLoadProgress> FrmUpLoadProgress;

QString ReplyText(const JsonValue *value)
{
    // Absent members and JSON null both give empty text, so every reply test treats them the same
    // as an empty string.
    if (!value || value->type() == JsonValue::Type::Null)
        return {};
    return value->plainText();
}

QString UploadSummaryText(int total, int succeeded, int failed)
{
    // Each count is followed by a carriage return; for example, total 10, succeeded 8 and failed 2
    // fill the three numbers in that order.
    return QStringLiteral("本次上传总数：%1条，\r成功：%2条，\r失败：%3条\r").arg(total).arg(succeeded).arg(failed);
}

// ---- animation --------------------------------------------------------------------------

TSplashAnimation::TSplashAnimation(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    // At 80 ms per frame and 24 frames, one full cycle of the animation lasts 24 × 80 = 1920 ms.
    m_timer->setInterval(FrameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The modulo wraps frame 23 back to 0, so the sine and fmod phases below repeat without a
        // jump.
        m_frame = (m_frame + 1) % FrameCount;
        update();
    });
    // The minimum is the 436 x 144 design size, so the canvas is never squeezed below the scale it
    // is drawn for.
    setMinimumSize(sizeHint());
}

bool TSplashAnimation::isRunning() const
{
    return m_timer->isActive();
}

void TSplashAnimation::start()
{
    m_timer->start();
}

void TSplashAnimation::stop()
{
    m_timer->stop();
}

void TSplashAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frames are drawn on a 436 x 144 canvas and stretched over the widget.
    p.scale(width() / 436.0, height() / 144.0);

    QLinearGradient sky(0, 0, 0, 144);
    sky.setColorAt(0, QColor(0xEA, 0xF4, 0xFF));
    sky.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(QRectF(0, 0, 436, 144), sky);

    // the dealer's shelf
    p.setPen(QPen(QColor(0x5A, 0x6B, 0x7D), 2));
    p.setBrush(QColor(0xF3, 0xE3, 0xC3));
    // The lowest shelf (y 108) holds two boxes and the two above it hold three each; each row sits
    // 24 units higher than the one below.
    for (int shelf = 0; shelf < 3; ++shelf)
        for (int box = 0; box < 3 - (shelf == 0 ? 1 : 0); ++box)
            p.drawRect(QRectF(36 + box * 26, 108 - shelf * 24, 22, 20));
    p.drawLine(QPointF(30, 130), QPointF(120, 130));

    // the platform's cloud, breathing slowly
    const double breath = 1.0 + 0.04 * std::sin(2 * M_PI * m_frame / FrameCount);
    p.save();
    // The translate comes before the scale, so the cloud grows and shrinks about its own centre
    // (350, 62) and not about the canvas origin.
    p.translate(350, 62);
    p.scale(breath, breath);
    QPainterPath cloud;
    cloud.addEllipse(QPointF(-36, 10), 28, 22);
    cloud.addEllipse(QPointF(0, -6), 36, 32);
    cloud.addEllipse(QPointF(38, 10), 26, 20);
    cloud.addRoundedRect(QRectF(-60, 6, 120, 28), 14, 14);
    p.setPen(QPen(QColor(0x2F, 0x80, 0xED), 2));
    p.setBrush(QColor(0xD6, 0xE8, 0xFF));
    // simplified() merges the overlapping ellipses and the rectangle into one outline, so their
    // inner edges are not stroked.
    p.drawPath(cloud.simplified());
    p.restore();

    // the road between them
    QPainterPath road(QPointF(126, 96));
    road.cubicTo(QPointF(180, 20), QPointF(250, 20), QPointF(298, 70));
    p.setPen(QPen(QColor(0x9A, 0xB8, 0xE0), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(road);

    // three parcels on the road, one frame apart in phase
    for (int k = 0; k < 3; ++k) {
        // t is the parcel's place along the road in [0, 1); k/3 spaces the parcels a third of the
        // road apart. At frame 6 they sit at 0.25, 0.583 and 0.917.
        const double t = std::fmod(double(m_frame) / FrameCount + k / 3.0, 1.0);
        const QPointF at = road.pointAtPercent(t);
        // Parcels are transparent at both ends of the road and opaque halfway; at t = 0.25, alpha
        // is 255·sin(π/4), about 180.
        const int alpha = int(255 * std::sin(M_PI * t));
        p.setPen(QPen(QColor(0x1F, 0x5F, 0xBF, alpha), 1.5));
        p.setBrush(QColor(0xFF, 0xA9, 0x3A, alpha));
        p.drawRect(QRectF(at.x() - 7, at.y() - 7, 14, 14));
    }
}

// ---- dialog -----------------------------------------------------------------------------

static int &pollInterval()
{
    // Shared by all dialogs but read only in the constructor, so SetUploadPollInterval affects
    // only dialogs created later.
    static int ms = TFrmUpLoadProgress::DefaultUploadPollInterval;
    return ms;
}

int TFrmUpLoadProgress::UploadPollInterval()
{
    return pollInterval();
}

void TFrmUpLoadProgress::SetUploadPollInterval(int ms)
{
    pollInterval() = ms;
}

TFrmUpLoadProgress::TFrmUpLoadProgress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FrmUpLoadProgress"));
    setWindowTitle(QStringLiteral("上传进度"));
    setModal(true);
    resize(682, 365);
    CentreOnScreenWhenShown(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    rzPanelTop = new QWidget(this);
    rzPanelTop->setObjectName(QStringLiteral("rzPanelTop"));
    rzPanelTop->setFixedHeight(41);
    auto *top = new QHBoxLayout(rzPanelTop);
    RzLabel1 = new QLabel(QStringLiteral("正在上传，请稍后..."), rzPanelTop);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    // why polling stopped can hold the platform's or the network's text: shown as it is
    RzLabel1->setTextFormat(Qt::PlainText);
    QFont f = RzLabel1->font();
    f.setBold(true);
    f.setPixelSize(19);
    RzLabel1->setFont(f);
    QPalette pal = RzLabel1->palette();
    pal.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    RzLabel1->setPalette(pal);
    top->addWidget(RzLabel1, 1);
    rzBtnClose = new QPushButton(QStringLiteral("关闭"), rzPanelTop);
    rzBtnClose->setObjectName(QStringLiteral("rzBtnClose"));
    rzBtnClose->setAutoDefault(false);
    // Hidden until stopPolling shows it; its click goes to reject, which closes only in the
    // Stopped state.
    rzBtnClose->hide();
    top->addWidget(rzBtnClose);
    outer->addWidget(rzPanelTop);

    rzPanelSplash = new QWidget(this);
    rzPanelSplash->setObjectName(QStringLiteral("rzPanelSplash"));
    auto *splash = new QVBoxLayout(rzPanelSplash);
    imgSplash = new TSplashAnimation(rzPanelSplash);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    splash->addWidget(imgSplash);
    outer->addWidget(rzPanelSplash, 1);

    rzProgressBarUpload = new QProgressBar(this);
    rzProgressBarUpload->setObjectName(QStringLiteral("rzProgressBarUpload"));
    rzProgressBarUpload->setFixedHeight(26);
    // 0..100 holds only until SetTotal sets the real number of parts.
    rzProgressBarUpload->setRange(0, 100);
    rzProgressBarUpload->setValue(0);
    // Shows parts done over the total, for example "3 / 10", instead of a percentage.
    rzProgressBarUpload->setFormat(QStringLiteral("%v / %m"));
    rzProgressBarUpload->setTextVisible(true);
    outer->addWidget(rzProgressBarUpload);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Repeating, but poll stops the timer first and restarts it only on a waiting reply. So no
    // timeout fires while a request is under way, and each poll comes one full period after the
    // previous reply.
    Timer1->setSingleShot(false);
    Timer1->setInterval(UploadPollInterval());
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(rzBtnClose, &QPushButton::clicked, this, &TFrmUpLoadProgress::reject);

    LoadSplash();
    // The first poll comes one period after construction, not at once.
    Timer1->start();
}

void TFrmUpLoadProgress::LoadSplash()
{
    imgSplash->start();
    rzPanelSplash->layout()->setContentsMargins(2, 4, 3, 2);
}

void TFrmUpLoadProgress::SetTotal(int total)
{
    // The same total keeps the progress so far; a different one restarts from 0. For example,
    // SetTotal(10) after the default maximum of 100 resets the value to 0.
    if (total != rzProgressBarUpload->maximum()) {
        rzProgressBarUpload->setMaximum(total);
        rzProgressBarUpload->setValue(0);
    }
}

void TFrmUpLoadProgress::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // When the dialog is shown again while still waiting, polling resumes. Nothing restarts once
    // the dialog is finished or stopped.
    if (m_state == State::Waiting && !Timer1->isActive())
        Timer1->start();
}

void TFrmUpLoadProgress::reject()
{
    // Until the polling has stopped on a failure there is no way out but the final reply.
    if (m_state == State::Stopped)
        QDialog::reject();
}

void TFrmUpLoadProgress::closeEvent(QCloseEvent *event)
{
    // The close box follows the same rule as reject.
    if (m_state == State::Stopped)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TFrmUpLoadProgress::Timer1Timer()
{
    const QString failed = QStringLiteral("查询上传进度失败：");
    try {
        // Every exception that poll throws and that is caught here ends the polling, with a reason
        // that starts with the same failure prefix. An ActionError and other std::exception types
        // are also shown in a message box.
        poll();
    } catch (const ActionError &e) {
        Msg::StandardError(e.message());
        stopPolling(failed + e.message());
    } catch (const SilentAbort &) {
        stopPolling(failed + QStringLiteral("请求地址不能为空！"));
    } catch (const std::exception &e) {
        Msg::StandardError(QString::fromUtf8(e.what()));
        stopPolling(failed + QString::fromUtf8(e.what()));
    }
}

void TFrmUpLoadProgress::stopPolling(const QString &reason)
{
    // The state becomes Stopped first, so reject and closeEvent let the dialog close from now on.
    m_state = State::Stopped;
    m_stopReason = reason;
    Timer1->stop();
    imgSplash->stop();
    RzLabel1->setText(reason);
    rzBtnClose->show();
    rzBtnClose->setFocus();
}

JsonValue FailureListOf(const JsonValue *member, bool &usable)
{
    usable = true;
    // An absent, null or empty-text member is usable and gives an undefined list; an array is
    // returned as it is. Anything else (a number, an object, non-empty text) makes the reply
    // unusable.
    if (!member || member->isNull() || (member->isString() && member->plainText().isEmpty()))
        return {};
    if (member->isArray())
        return *member;
    usable = false;
    return {};
}

static bool countOf(const JsonValue &data, const QString &name, int &value, QString &badText)
{
    const QString text = ReplyText(data.member(name));
    // An absent or empty count counts as 0. Text that is not an integer, such as "12a", fails
    // toInt: badText keeps "12a" and the result is false.
    value = 0;
    if (text.isEmpty())
        return true;
    bool ok = false;
    value = text.toInt(&ok);
    if (!ok)
        badText = text;
    return ok;
}

TProgressReplyDecision DecideProgressReply(const QByteArray &body)
{
    using Kind = TProgressReplyDecision::Kind;
    TProgressReplyDecision d;
    const JsonValue reply = ParseJson(TrimText(body));
    const JsonValue *data = reply.isObject() ? reply.member(QStringLiteral("data")) : nullptr;
    // The decision starts as Unusable, so each early return here reports an unusable reply.
    if (!IsSuccessReply(reply) || !data || !data->isObject())
        return d;
    // a code that says nothing (null, absent, empty) is not taken as the end of processing
    const QString resultCode = ReplyText(data->member(QStringLiteral("resultcode")));
    if (resultCode.isEmpty())
        return d;
    // The || stops at the first bad count, so CountText names that one. Counts are read before the
    // code is looked at, so a waiting reply can still advance the bar.
    if (!countOf(*data, QStringLiteral("execcountok"), d.Ok, d.CountText)
        || !countOf(*data, QStringLiteral("execcountfail"), d.Fail, d.CountText)) {
        d.Result = Kind::BadCount;
        return d;
    }
    if (resultCode == QLatin1String("0")) {
        d.Result = Kind::Waiting;
        return d;
    }
    // Code "2" carries a failure list in "strlist", and an unreadable list makes the reply
    // unusable. Any other non-empty code, such as "1", finishes with no list.
    if (resultCode == QLatin1String("2")) {
        bool usable = true;
        d.FailureList = FailureListOf(data->member(QStringLiteral("strlist")), usable);
        if (!usable)
            return d;
    }
    d.Result = Kind::Finished;
    return d;
}

void TFrmUpLoadProgress::poll()
{
    // The timer stays stopped and the state stays Polling while the request runs; Waiting and the
    // timer come back only on a waiting reply.
    Timer1->stop();
    m_state = State::Polling;

    TMultipartForm form;
    form.AddUtf8Field(QStringLiteral("keyno"), FKeyNo);
    QByteArray response;
    QString errorText;
    if (!PostMultipartForm(PlatformBaseUrl() + QStringLiteral("/baselist/searchAsynResultNode"), form, response,
                           errorText)) {
        stopPolling(QStringLiteral("查询上传进度失败：") + errorText);
        return;
    }

    using Kind = TProgressReplyDecision::Kind;
    const TProgressReplyDecision d = DecideProgressReply(response);
    if (d.Result == Kind::Unusable) {
        stopPolling(QStringLiteral("查询上传进度失败：平台的回复无法识别。"));
        return;
    }
    if (d.Result == Kind::BadCount)
        throw NotAnIntegerError(d.CountText);

    const int ok = d.Ok;
    const int fail = d.Fail;
    // Reply counts are added to what the bar already shows. The sum is taken in qint64 and then
    // clamped to the bar's range: value 8, maximum 10, ok 3 and fail 1 give 12, shown as 10.
    const qint64 done = qint64(rzProgressBarUpload->value()) + ok + fail;
    rzProgressBarUpload->setValue(int(qBound<qint64>(0, done, qint64(rzProgressBarUpload->maximum()))));

    if (d.Result == Kind::Waiting) {
        m_state = State::Waiting;
        Timer1->start();
        return;
    }

    // Finished is set before the removal request, so the dialog still refuses reject and close
    // while it waits for that request.
    m_state = State::Finished;
    OutcomeKnown();
    TMultipartForm removal;
    removal.AddUtf8Field(QStringLiteral("keyno"), FKeyNo);
    QByteArray ignored;
    QString ignoredError;
    // The removal's outcome is not checked: the upload's result is already known and is reported
    // either way.
    PostMultipartForm(PlatformBaseUrl() + QStringLiteral("/baselist/deleteAsynResultNode"), removal, ignored,
                      ignoredError);

    aResultJsonArray = d.FailureList;

    imgSplash->stop();
    // The total is the bar's maximum, while the succeeded and failed numbers are the counts of
    // this final reply.
    Msg::Box(Msg::CaptionHint, UploadSummaryText(rzProgressBarUpload->maximum(), ok, fail));
    accept();
}

bool AfterUploadPartSearchResult(const QString &keyno, int SelRecordCount, JsonValue &ResultJsonArray)
{
    // The dialog has no parent and is owned here; it is deleted on return, which also nulls
    // FrmUpLoadProgress when it pointed to it.
    std::unique_ptr<TFrmUpLoadProgress> dialog(new TFrmUpLoadProgress(nullptr));
    if (!FrmUpLoadProgress)
        FrmUpLoadProgress = dialog.get();
    dialog->SetTotal(SelRecordCount);
    dialog->FKeyNo = keyno;
    // Accepted only comes from poll's finished path; a rejection is possible only after the
    // polling stopped.
    const bool finished = dialog->exec() == QDialog::Accepted;
    if (finished)
        ResultJsonArray = dialog->aResultJsonArray;
    return finished;
}
