#pragma once

#include <QString>
#include <QStringList>

// The new-order sound and the system beep. A test can switch on a record of every call, and
// silence so that nothing reaches the sound device.
namespace Sound {

// Starts playing a WAV file and returns at once; a missing or unreadable file plays nothing.
void PlayFileAsync(const QString &path);
void Beep();

// ---- test seam ---------------------------------------------------------------------------
void SetSilent(bool on);
// Off in the running program, where the record would only grow.
void SetRecording(bool on);
QStringList PlayedFiles();
int Beeps();
void ClearRecorded();

} // namespace Sound
