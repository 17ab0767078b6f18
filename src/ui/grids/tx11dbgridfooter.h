// The footer of the first data grid: a bilingual panel under the grid's rows with one label per
// grid column showing that column's total over all rows, and optional separator lines.
#pragma once

#include "ui/tx11panel.h"

#include <QList>
#include <QPointer>

class QFrame;
class Tx11CustomDBGrid;

class Tx11dbGridFooter : public Tx11CustomPanel
{
    Q_OBJECT
    Q_PROPERTY(bool _Separtor READ _Separtor WRITE set_Separtor)
public:
    explicit Tx11dbGridFooter(QWidget *parent = nullptr);
    ~Tx11dbGridFooter() override;

    Tx11CustomDBGrid *DbGrid() const { return m_grid; }
    bool _Separtor() const { return m_separator; }
    void set_Separtor(bool on);

    // Labels and separators, one per grid column at the last rebuild.
    int labelCount() const { return int(m_labels.size()); }
    Tx11Label *label(int index) const { return m_labels.value(index); }
    QFrame *separator(int index) const { return m_lines.value(index); }

    void BuildColumns();
    // Sums every marked column over all rows and shows the totals (only while browsing).
    // A marked column whose field is missing throws the dataset's error.
    void CalcColumnsTotal();
    void DoPaint();
    void RemoveColumns();
    // Places label i over the given rectangle (footer coordinates) with the column's alignment.
    void placeLabel(int index, const QRect &columnRect, Qt::Alignment alignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class Tx11CustomDBGrid;
    void setGrid(Tx11CustomDBGrid *grid);

    QList<Tx11Label *> m_labels;
    QList<QFrame *> m_lines;
    bool m_painting = false;
    bool m_separator = false;
    QPointer<Tx11CustomDBGrid> m_grid;
};
