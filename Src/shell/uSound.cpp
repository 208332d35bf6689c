#include "uSound.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

namespace Sound {
namespace {

struct Record
{
    bool silent = false;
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
    record().played.append(path);
    if (record().silent || !qApp)
        return;
    auto *effect = new QSoundEffect(qApp);
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
}

void Beep()
{
    ++record().beeps;
    if (!record().silent)
        QApplication::beep();
}

void SetSilent(bool on)
{
    record().silent = on;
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
