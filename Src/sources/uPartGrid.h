#pragma once

#include "uPublicStruct.h"

#include <QAbstractTableModel>
#include <QList>
#include <QTableView>

// One shown column of a part grid: a TPartRow column by name.
struct TPartGridColumn
{
    QString field;
    QString title;
    int width = 100;
    QString footer;                               // static footer text
    Qt::Alignment footerAlignment = Qt::AlignLeft; // of the footer text
};

// The rows of one page of parts, with a check box per row that selects it. Column 0 is the
// check-box (indicator) column; the columns after it are the shown part-row columns.
class TPartGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TPartGridModel(QObject *parent = nullptr);

    void setColumns(const QList<TPartGridColumn> &columns);
    const QList<TPartGridColumn> &columns() const { return m_columns; }
    int columnOf(const QString &field) const; // view column of a field, -1 when not shown
    void setFooterText(const QString &field, const QString &text);

signals:
    void footerChanged();

public:

    // Rows of the page; "open" as the query behind a grid is.
    void setRows(QList<TPartRow> rows);
    void close();
    bool isOpen() const { return m_open; }
    const QList<TPartRow> &rows() const { return m_rows; }
    const TPartRow &row(int index) const { return m_rows.at(index); }
    int partRowCount() const { return m_rows.size(); }

    // The row in place (the grid is not read again); its check box keeps its state.
    void updateRow(int index, const TPartRow &row);
    // The publication state and its caption of one row.
    void setRowSyncState(int index, int state, const QString &caption);

    // Selection by check box; visited in the grid's row order whatever the order of ticking.
    bool isChecked(int index) const;
    void setChecked(int index, bool checked);
    void setAllChecked(bool checked);
    int checkedCount() const { return m_checkedCount; }
    QList<int> selectedRowIndexes() const;
    QList<TPartRow> selectedRows() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The shown text of a cell: decimal columns as exact decimal text.
    static QString displayText(const TPartRow &row, const QString &field);

signals:
    void selectionChanged();

private:
    QList<TPartGridColumn> m_columns;
    QList<TPartRow> m_rows;
    QList<bool> m_checked;
    int m_checkedCount = 0;
    bool m_open = false;
};

class TPartGridFooter;
class QCheckBox;
class QLabel;

// What the tip beside "全选" says of `count` ticked rows: "已选中3条记录".
QString SelectTipText(qint64 count);
// That red tip, for no ticked row at first, as wide from the start as a page's count makes
// it, so that the buttons after it keep their place.
QLabel *NewSelectTipLabel(QWidget *parent);
// "全选" and its tip after the grid's ticks changed: the box is ticked exactly while an open
// grid holds rows and all of them are ticked, set without running its own handler, which
// would tick or clear rows; the tip counts the ticked rows.
void ShowGridSelection(const TPartGridModel &model, QCheckBox *selectAll, QLabel *tip);

// The result grid: a table over a TPartGridModel with a footer row under the columns and each
// row's check box in the row indicator (the model's column 0 is not shown as a column),
// alternate rows tinted; Space ticks the current row, Ctrl+A every row, Ctrl+C copies the
// ticked rows (or the current row) as tab-separated text.
class TPartGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TPartGrid(QWidget *parent = nullptr);

    TPartGridModel *partModel() const { return m_model; }
    void setGridColumns(const QList<TPartGridColumn> &columns);

    void setFooterText(const QString &field, const QString &text);
    QString footerText(const QString &field) const;
    QString copyText() const;

    void selectAll() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    TPartGridModel *m_model;
    TPartGridFooter *m_footer;
};
