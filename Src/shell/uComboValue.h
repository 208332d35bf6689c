#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// Combo boxes whose entries carry a value beside the shown text.
namespace Combo {

void AddItem(QComboBox *combo, const QString &text, const QString &value);
void SetItems(QComboBox *combo, const QStringList &texts, const QStringList &values);

// The value of the entry whose text equals the combo's text (letter case ignored), or the
// combo's text itself when that entry's value is empty or the text is no entry.
QString Value(const QComboBox *combo);
// The entry's own value at `index`, empty included; empty for an index out of range.
QString ValueAt(const QComboBox *combo, int index);
// Selects the first entry whose value equals `value` (letter case ignored); false when none.
bool SelectByValue(QComboBox *combo, const QString &value);

} // namespace Combo
