#pragma once

#include <QString>
#include <QStringList>

// The new-order sound and the system beep. Every call is recorded so that a test can read
// what would have sounded; with silence on (tests) nothing reaches the sound device.
namespace Sound {

// Starts playing a WAV file and returns at once; a missing or unreadable file plays nothing.
void PlayFileAsync(const QString &path);
void Beep();

// ---- test seam ---------------------------------------------------------------------------
void SetSilent(bool on);
QStringList PlayedFiles();
int Beeps();
void ClearRecorded();

} // namespace Sound
