/*
 * Holds one page of part rows in a table model that keeps a check flag per row, and shows it in a
 * table view. The view's row indicator draws and toggles those flags, and a footer strip paints
 * each column's footer text under the visible columns. Model column 0 carries only the check
 * state, and columns 1..n map to the TPartGridColumn list, so lookups by field add or subtract
 * one. Ticks change through setChecked or setAllChecked, which keep m_checkedCount in step and
 * emit selectionChanged. The view repaints the indicator on dataChanged, and on every reset it
 * hides column 0 and reapplies the widths.
 */
#include "uPartGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTextDocument>

namespace {

// True for "StockAmount" exactly and for any field starting with "SalePrice" (SalePrice1 to
// SalePrice5 in the net column list). The match is case-sensitive, unlike columnOf. These fields
// get DecimalText formatting and right alignment.
bool isDecimalField(const QString &field)
{
    return field == QLatin1String("StockAmount") || field.startsWith(QLatin1String("SalePrice"));
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

TPartGridModel::TPartGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void TPartGridModel::setColumns(const QList<TPartGridColumn> &columns)
{
    // The column count changes, so the model is reset rather than signalled cell by cell; the
    // grid's modelReset handler then reapplies widths and hides column 0.
    beginResetModel();
    m_columns = columns;
    endResetModel();
    emit footerChanged();
}

// The first case-insensitive match wins, and its list index plus one is returned to skip the check
// column. With columns [RowNo, VynSyncStateDesc], "vynsyncstatedesc" gives 2.
int TPartGridModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

void TPartGridModel::setFooterText(const QString &field, const QString &text)
{
    const int c = columnOf(field);
    if (c < 0)
        return;
    // c - 1 turns the view column back into the list index.
    m_columns[c - 1].footer = text;
    emit footerChanged();
}

void TPartGridModel::setRows(QList<TPartRow> rows)
{
    // Read before the reset, so selectionChanged fires only when ticks existed and are now
    // dropped.
    const bool hadChecks = m_checkedCount > 0;
    beginResetModel();
    m_rows = std::move(rows);
    // One cleared flag per row. m_checked always has the same size as m_rows, and the bounds
    // checks in isChecked and setChecked rely on this.
    m_checked = QList<bool>(m_rows.size(), false);
    m_checkedCount = 0;
    // An empty list still opens the model; the search calls setRows({}) to show an open, empty
    // grid before the reply arrives.
    m_open = true;
    endResetModel();
    if (hadChecks)
        emit selectionChanged();
}

// Empties the page and marks it not open; ShowGridSelection then leaves the select-all box
// unticked.
void TPartGridModel::close()
{
    const bool hadChecks = m_checkedCount > 0;
    beginResetModel();
    m_rows.clear();
    m_checked.clear();
    m_checkedCount = 0;
    m_open = false;
    endResetModel();
    if (hadChecks)
        emit selectionChanged();
}

void TPartGridModel::updateRow(int index, const TPartRow &row)
{
    // An index outside the page is ignored. The row's check flag is not touched, so a ticked row
    // stays ticked.
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index] = row;
    emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

void TPartGridModel::setRowSyncState(int index, int state, const QString &caption)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // Works on a copy and goes through updateRow, so the whole row is repainted and its tick is
    // kept.
    TPartRow row = m_rows[index];
    row.VynSyncState = state;
    row.VynSyncStateDesc = caption;
    updateRow(index, row);
}

bool TPartGridModel::isChecked(int index) const
{
    return index >= 0 && index < m_checked.size() && m_checked[index];
}

void TPartGridModel::setChecked(int index, bool checked)
{
    // Setting the state a row already has does nothing. Otherwise m_checkedCount would drift and
    // listeners would see empty changes.
    if (index < 0 || index >= m_checked.size() || m_checked[index] == checked)
        return;
    m_checked[index] = checked;
    m_checkedCount += checked ? 1 : -1;
    // Only column 0's check role changes. The grid links dataChanged to the indicator viewport,
    // which is where the box is drawn.
    emit dataChanged(this->index(index, 0), this->index(index, 0), {Qt::CheckStateRole});
    emit selectionChanged();
}

void TPartGridModel::setAllChecked(bool checked)
{
    // With 5 rows and checked true the target is 5, and with checked false it is 0. If the count
    // already equals the target, nothing is emitted, and an empty page never emits.
    const int target = checked ? int(m_rows.size()) : 0;
    if (m_checkedCount == target)
        return;
    m_checked.fill(checked);
    m_checkedCount = target;
    // Skipped for an empty page, where index(-1, 0) would not be a valid end of range.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::CheckStateRole});
    emit selectionChanged();
}

// Collected in ascending row order, whatever order the boxes were ticked in.
QList<int> TPartGridModel::selectedRowIndexes() const
{
    QList<int> out;
    for (int i = 0; i < m_checked.size(); ++i)
        if (m_checked[i])
            out << i;
    return out;
}

QList<TPartRow> TPartGridModel::selectedRows() const
{
    QList<TPartRow> out;
    for (int i : selectedRowIndexes())
        out << m_rows[i];
    return out;
}

int TPartGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TPartGridModel::columnCount(const QModelIndex &parent) const
{
    // One more than the configured columns, for the check column.
    return parent.isValid() ? 0 : int(m_columns.size()) + 1;
}

QString TPartGridModel::displayText(const TPartRow &row, const QString &field)
{
    const QString text = row.value(field);
    // Blank values pass through, so decimal formatting only ever sees non-empty text.
    return isDecimalField(field) && !text.isEmpty() ? DecimalText(text) : text;
}

QVariant TPartGridModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end give no data. Column 0 answers only the check-state role, from m_checked.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (index.column() == 0)
        return role == Qt::CheckStateRole ? QVariant(m_checked[index.row()] ? Qt::Checked : Qt::Unchecked) : QVariant();
    // The view column minus one indexes the column list.
    const QString &field = m_columns[index.column() - 1].field;
    switch (role) {
    case Qt::DisplayRole:
        return displayText(m_rows[index.row()], field);
    case Qt::ToolTipRole: {
        // a tip renders markup; a cell's text from a database, a file or a service is shown as it is
        const QString text = displayText(m_rows[index.row()], field);
        // Empty text is returned unchanged instead of being wrapped in markup; WhiteSpaceNoWrap
        // keeps the tip on one line.
        return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
    }
    case Qt::TextAlignmentRole:
        // Decimal fields and RowNo are right-aligned, everything else left-aligned, and all cells
        // are centred vertically.
        return int((isDecimalField(field) || field == QLatin1String("RowNo") ? Qt::AlignRight : Qt::AlignLeft)
                   | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool TPartGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only column 0's check state can be written. Any value other than Qt::Checked, including
    // partially checked, unticks the row.
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant TPartGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header and sections outside 0..columns are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section > m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // Section 0 is the hidden check column and has no title.
    if (section == 0)
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section - 1].title;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

// No cell is editable; only column 0 can be checked by the user.
Qt::ItemFlags TPartGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// ---- footer ---------------------------------------------------------------------------------

class TPartGridFooter : public QWidget
{
public:
    // A child of the grid, which places it under the viewport in updateGeometries.
    TPartGridFooter(TPartGrid *grid) : QWidget(grid), m_grid(grid) { setObjectName(QStringLiteral("footer")); }

protected:
    // Fills the strip, draws a top rule, then places each column's footer at the x position and
    // width of its header section. Footers therefore follow horizontal scrolling and column
    // resizing.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, 0, width(), 0);
        painter.setPen(palette().color(QPalette::ButtonText));
        const QHeaderView *header = m_grid->horizontalHeader();
        const QList<TPartGridColumn> &columns = m_grid->partModel()->columns();
        for (int i = 0; i < columns.size(); ++i) {
            // Column i of the list is header section i + 1, because section 0 is the check column.
            const int section = i + 1;
            if (header->isSectionHidden(section))
                continue;
            // sectionViewportPosition already subtracts the horizontal scroll offset.
            const QRect cell(header->sectionViewportPosition(section), 0, header->sectionSize(section), height());
            // The text is inset 4 px on each side and aligned by the column's footerAlignment,
            // centred vertically.
            painter.drawText(cell.adjusted(4, 0, -4, 0), int(columns[i].footerAlignment | Qt::AlignVCenter),
                             columns[i].footer);
        }
    }

private:
    TPartGrid *m_grid;
};

// ---- row indicator --------------------------------------------------------------------------

// Each row's check box sits in the row indicator, so that it stays in view however far the
// grid scrolls sideways.
class TPartGridIndicator : public QHeaderView
{
public:
    explicit TPartGridIndicator(TPartGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("indicator"));
        // Sections are not clickable, not highlighted and of fixed size, so rows cannot be
        // selected or resized from the indicator.
        setSectionsClickable(false);
        setHighlightSections(false);
        setSectionResizeMode(QHeaderView::Fixed);
    }

    QSize sizeHint() const override
    {
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        // The indicator is as wide as the style's check box plus 12 px, but never narrower than 28
        // px.
        return {qMax(28, box + 12), QHeaderView::sizeHint().height()};
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        QStyleOptionHeader section;
        // Draws the ordinary header section first as the background, then a check box centred in
        // it.
        initStyleOption(&section);
        section.rect = rect;
        section.section = logicalIndex;
        style()->drawControl(QStyle::CE_HeaderSection, &section, painter, this);
        QStyleOptionButton box;
        box.initFrom(this);
        // The logical section index is the model row, so the box shows that row's flag.
        box.state |= m_grid->partModel()->isChecked(logicalIndex) ? QStyle::State_On : QStyle::State_Off;
        box.rect = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter,
                                       QSize(style()->pixelMetric(QStyle::PM_IndicatorWidth, &box, this),
                                             style()->pixelMetric(QStyle::PM_IndicatorHeight, &box, this)),
                                       rect);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
        painter->restore();
    }

    // Every click on a row's indicator turns its check box over, the second of a double click
    // too; nothing else happens there (no row selection, no resizing).
    void mousePressEvent(QMouseEvent *event) override { toggle(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { toggle(event); }
    void mouseMoveEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    void toggle(QMouseEvent *event)
    {
        event->accept();
        // The event is accepted even for other buttons, so right and middle clicks do nothing at
        // all.
        if (event->button() != Qt::LeftButton)
            return;
        // A click below the last row gives -1 and is ignored.
        const int row = logicalIndexAt(event->position().toPoint());
        if (row >= 0)
            m_grid->partModel()->setChecked(row, !m_grid->partModel()->isChecked(row));
    }

    TPartGrid *m_grid;
};

// ---- grid -----------------------------------------------------------------------------------

TPartGrid::TPartGrid(QWidget *parent)
    : QTableView(parent), m_model(new TPartGridModel(this)), m_footer(new TPartGridFooter(this))
{
    setModel(m_model);
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Replaces the default vertical header; the new indicator draws and toggles the check boxes.
    setVerticalHeader(new TPartGridIndicator(this));
    // Font height plus 8 px, the same height updateGeometries gives the footer.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // The footer repaints when its texts change, when a column is resized and when the view
    // scrolls sideways.
    connect(m_model, &TPartGridModel::footerChanged, m_footer, qOverload<>(&QWidget::update));
    connect(horizontalHeader(), &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, qOverload<>(&QWidget::update));
    // the check boxes of column 0 show in the row indicator
    connect(m_model, &QAbstractItemModel::dataChanged, verticalHeader()->viewport(), qOverload<>(&QWidget::update));
    // Runs after every reset, including each setRows for a new page, so column 0 is always hidden
    // and each column gets its configured width again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        setColumnHidden(0, true);
        const QList<TPartGridColumn> &columns = m_model->columns();
        for (int i = 0; i < columns.size(); ++i)
            setColumnWidth(i + 1, columns[i].width);
    });
}

void TPartGrid::setGridColumns(const QList<TPartGridColumn> &columns)
{
    m_model->setColumns(columns);
}

void TPartGrid::setFooterText(const QString &field, const QString &text)
{
    m_model->setFooterText(field, text);
}

// Gives an empty string when the field has no shown column.
QString TPartGrid::footerText(const QString &field) const
{
    const int c = m_model->columnOf(field);
    return c < 0 ? QString() : m_model->columns()[c - 1].footer;
}

QString TPartGrid::copyText() const
{
    QList<int> rows = m_model->selectedRowIndexes();
    // Ticked rows come first. With none ticked the current row is used, and with neither the
    // result is empty.
    if (rows.isEmpty() && currentIndex().isValid())
        rows << currentIndex().row();
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (const TPartGridColumn &c : m_model->columns())
            cells << TPartGridModel::displayText(m_model->row(r), c.field);
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Replaces the view's cell selection with ticking every row of the page.
void TPartGrid::selectAll()
{
    m_model->setAllChecked(true);
}

void TPartGrid::keyPressEvent(QKeyEvent *event)
{
    // Matched against the platform's standard copy and select-all key sequences.
    if (event == QKeySequence::Copy) {
        QApplication::clipboard()->setText(copyText());
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    // Only a bare Space toggles the current row; Space with a modifier goes on to the table.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        const int row = currentIndex().row();
        m_model->setChecked(row, !m_model->isChecked(row));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TPartGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // the table sets the margins for its headers; the footer row takes the bottom one
    const int h = fontMetrics().height() + 8;
    // Only the bottom margin is replaced, so the top and left margins the table set for its
    // headers are kept.
    QMargins margins = viewportMargins();
    // The margins are written only when the height differs, so repeated layout passes leave them
    // alone.
    if (margins.bottom() != h) {
        margins.setBottom(h);
        setViewportMargins(margins);
    }
    const QRect vp = viewport()->geometry();
    // The footer sits directly under the viewport, as wide as the viewport.
    m_footer->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), h);
}

void TPartGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Only a horizontal scroll moves the sections the footer follows; a vertical scroll does not
    // change it.
    if (dx)
        m_footer->update();
}

// The count is formatted into the tip text; NewSelectTipLabel also uses it to measure the label's
// width.
QString SelectTipText(qint64 count)
{
    return QStringLiteral("已选中%1条记录").arg(count);
}

// The label starts at a count of 0.
QLabel *NewSelectTipLabel(QWidget *parent)
{
    auto *label = new QLabel(SelectTipText(0), parent);
    label->setObjectName(QStringLiteral("RzLabelSelectTip"));
    label->setStyleSheet(QStringLiteral("color: red;"));
    // room for seven digits: more than any page holds
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(SelectTipText(8888888)));
    return label;
}

void ShowGridSelection(const TPartGridModel &model, QCheckBox *selectAll, QLabel *tip)
{
    {
        // The blocker covers only the box, so the tip below still updates normally. An open grid
        // with 3 rows and 3 ticked gives a ticked box; a closed grid or an empty page gives an
        // unticked one.
        const QSignalBlocker blocker(selectAll);
        selectAll->setChecked(model.isOpen() && model.partRowCount() > 0 &&
                              model.checkedCount() >= model.partRowCount());
    }
    tip->setText(SelectTipText(model.checkedCount()));
}
