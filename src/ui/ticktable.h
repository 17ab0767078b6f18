// A table of tick boxes (a rights list) that assistive technology reads and works as one: each
// cell tells whether it can be ticked and whether it is, and its Toggle action ticks it (Qt's own
// table cells take Toggle for selecting the row).
#pragma once

#include <QTableWidget>

class TickTable : public QTableWidget
{
    Q_OBJECT
public:
    TickTable(int rows, int columns, QWidget *parent = nullptr);
};
