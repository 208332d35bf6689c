#include "uSound.h"

#include <QApplication>
#include <QSoundEffect>
#include <QTest>

// The new-order sound as it reaches the sound device.
class TestSound : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { Sound::SetSilent(true); }

    // Five notifications, on a machine that may have no sound output at all: one player.
    void onePlayerForEveryNotification()
    {
        Sound::SetSilent(false);
        Sound::SetRecording(true);
        Sound::ClearRecorded();
        const QString wav = QStringLiteral(VYN_SOURCE_DIR "/resources/NewOrderTip.wav");
        for (int i = 0; i < 5; ++i) {
            Sound::PlayFileAsync(wav);
            QTest::qWait(50);
        }
        QCOMPARE(Sound::PlayedFiles().size(), 5);
        QCOMPARE(qApp->findChildren<QSoundEffect *>().size(), 1);
        const QSoundEffect *player = qApp->findChildren<QSoundEffect *>().first();
        QCOMPARE(player->source(), QUrl::fromLocalFile(wav));

        // another file goes through the same player
        Sound::PlayFileAsync(QStringLiteral(VYN_TEST_DATA "/missing.wav"));
        QTest::qWait(50);
        QCOMPARE(qApp->findChildren<QSoundEffect *>().size(), 1);
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
