#pragma once

#include "uJson.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// A member's plain text for the reply tests; empty when it is absent or JSON null.
QString ReplyText(const JsonValue *value);

// What one poll reply means.
struct TProgressReplyDecision
{
    enum class Kind {
        Unusable, // not an object, "success" not true, no "data" object, no "resultcode", or an unreadable "strlist"
        BadCount, // a count that is not an integer (CountText names it)
        Waiting, // "resultcode" "0"
        Finished,
    };
    Kind Result = Kind::Unusable;
    int Ok = 0;
    int Fail = 0;
    QString CountText;
    JsonValue FailureList; // undefined = none
};
TProgressReplyDecision DecideProgressReply(const QByteArray &body);

// A failure list read from a reply: an array, or nothing at all (absent, null or empty text).
// Anything else makes the reply unusable: `usable` becomes false.
JsonValue FailureListOf(const JsonValue *member, bool &usable);

// "本次上传总数：…条，\r成功：…条，\r失败：…条\r"
QString UploadSummaryText(int total, int succeeded, int failed);

// Our own upload animation: parts travel from the dealer's shelf up to the platform's cloud.
// Frames are painted, so nothing is loaded from disk.
class TSplashAnimation : public QWidget
{
    Q_OBJECT
public:
    explicit TSplashAnimation(QWidget *parent = nullptr);
    static constexpr int FrameCount = 24;
    static constexpr int FrameIntervalMs = 80;
    int currentFrame() const { return m_frame; }
    bool isRunning() const;
    void start();
    void stop();
    QSize sizeHint() const override { return {436, 144}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_frame = 0;
};

// "上传进度": follows an upload that the platform processes in the background.
class TFrmUpLoadProgress : public QDialog
{
    Q_OBJECT
public:
    enum class State { Waiting, Polling, Finished, Stopped };

    explicit TFrmUpLoadProgress(QWidget *parent = nullptr);

    // The poll period. Tests shorten it; it applies to dialogs created afterwards.
    static int UploadPollInterval();
    static void SetUploadPollInterval(int ms);
    static constexpr int DefaultUploadPollInterval = 5000;

    // The bar's total; a changed total also resets the parts done to 0.
    void SetTotal(int total);
    State state() const { return m_state; }
    // What ended the polling early, shown to the dealer; empty unless stopped.
    QString stopReason() const { return m_stopReason; }

    QString FKeyNo;
    // The failure list of the final reply; undefined when the platform listed none.
    JsonValue aResultJsonArray;

    QWidget *rzPanelTop = nullptr;
    QLabel *RzLabel1 = nullptr;
    QWidget *rzPanelSplash = nullptr;
    TSplashAnimation *imgSplash = nullptr;
    QProgressBar *rzProgressBarUpload = nullptr;
    QPushButton *rzBtnClose = nullptr; // shown only after the polling stopped on a failure
    QTimer *Timer1 = nullptr;

    void Timer1Timer();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void LoadSplash();
    void poll();
    void stopPolling(const QString &reason);

    State m_state = State::Waiting;
    QString m_stopReason;
};

extern QPointer<TFrmUpLoadProgress> FrmUpLoadProgress;

// Shows the progress dialog for `keyno` with `SelRecordCount` parts. True when the platform
// reported the end of processing; `ResultJsonArray` then holds the failure list (undefined
// when none was named). On false it is left untouched.
bool AfterUploadPartSearchResult(const QString &keyno, int SelRecordCount, JsonValue &ResultJsonArray);
