/*
 * Keeps a value in each combo entry's item data beside its shown text, reads it back by matching
 * the text or by index, and selects an entry by that value.
 */
#include "uComboValue.h"

#include <QComboBox>

namespace Combo {

void AddItem(QComboBox *combo, const QString &text, const QString &value)
{
    combo->addItem(text, value);
}

void SetItems(QComboBox *combo, const QStringList &texts, const QStringList &values)
{
    combo->clear();
    // Entries beyond the length of `values` get an empty value, which Value later answers with the
    // entry's text.
    for (int i = 0; i < texts.size(); ++i)
        combo->addItem(texts[i], values.value(i));
}

QString Value(const QComboBox *combo)
{
    const QString text = combo->currentText();
    for (int i = 0; i < combo->count(); ++i) {
        // The first entry whose text matches wins, so with duplicate texts the later entries'
        // values are never returned.
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            const QString value = combo->itemData(i).toString();
            return value.isEmpty() ? text : value;
        }
    }
    return text;
}

QString ValueAt(const QComboBox *combo, int index)
{
    return index >= 0 && index < combo->count() ? combo->itemData(index).toString() : QString();
}

bool SelectByValue(QComboBox *combo, const QString &value)
{
    for (int i = 0; i < combo->count(); ++i) {
        // Matching is on the value only; an entry added with an empty value matches an empty
        // `value`.
        if (combo->itemData(i).toString().compare(value, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

} // namespace Combo
