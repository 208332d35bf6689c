#include "uSound.h"

#include <QApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace Sound {
namespace {

struct Record
{
    bool silent = false;
    bool recording = false;
    QStringList played;
    int beeps = 0;
};

Record &record()
{
    static Record r;
    return r;
}

} // namespace

void PlayFileAsync(const QString &path)
{
    if (record().recording)
        record().played.append(path);
    if (record().silent || !qApp)
        return;
    // One player for the whole program: an effect per notification would never be freed where
    // the machine has no sound output (it neither finishes nor fails there).
    static QPointer<QSoundEffect> effect;
    if (!effect)
        effect = new QSoundEffect(qApp);
    const QUrl source = QUrl::fromLocalFile(path);
    if (effect->source() != source)
        effect->setSource(source);
    else
        effect->stop();
    effect->play();
}

void Beep()
{
    if (record().recording)
        ++record().beeps;
    if (!record().silent)
        QApplication::beep();
}

void SetSilent(bool on)
{
    record().silent = on;
}

void SetRecording(bool on)
{
    record().recording = on;
}

QStringList PlayedFiles()
{
    return record().played;
}

int Beeps()
{
    return record().beeps;
}

void ClearRecorded()
{
    record().played.clear();
    record().beeps = 0;
}

} // namespace Sound
