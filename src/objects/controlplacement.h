// Run-time placement of generated controls: while unlocked the user drags the controls of one
// container to new places (and resizes them by the eight handles around the chosen one); the
// places are kept per table in a small ini file (ObjectRules::placementFileName) with one
// section per control and restored when the table is opened again.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class ControlPlacement : public QObject
{
    Q_OBJECT
public:
    explicit ControlPlacement(QObject *parent = nullptr);

    // Makes container the placed one for the table: restores the stored places when read is true
    // and watches the container's controls for dragging.
    void initialize(QWidget *container, const QString &tableName, bool read);
    QString fileName() const;

    // The container and every control it holds, from / to the placement file.
    void readPlacement();
    void writePlacement() const;

    bool movable() const { return m_movable; }
    void setMovable(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void positionHandles(QWidget *around);
    void setHandlesVisible(bool on);
    bool handleEvent(int handle, QEvent *event);
    bool controlEvent(QWidget *control, QEvent *event);

    QPointer<QWidget> m_container;
    QString m_table;
    bool m_movable = false;
    bool m_moving = false;
    int m_resizing = -1;
    QPoint m_oldPos;
    std::array<QWidget *, 8> m_handles{};
    QPointer<QWidget> m_current;
};

// The base of a form whose container's controls the user may place at run time (the
// data-entry window derives from it): the placement above under the form's own names.
class TFormComponent_Fitting : public QWidget
{
    Q_OBJECT
public:
    explicit TFormComponent_Fitting(QWidget *parent = nullptr);
    // Writes the placement first when SaveComponetPosition is set.
    ~TFormComponent_Fitting() override;

    // Makes FComponet the placed container, its places kept under TableName; restores them
    // when ReadComponent is set.
    void IntializeComponentContainer(const QString &TableName, QWidget *FComponet, bool ReadComponent);
    void ReadControlPlacement() { m_placement->readPlacement(); }
    void WriteControlPlacement() const { m_placement->writePlacement(); }
    // Whether the controls may be moved and resized now.
    bool chkPositionRunTime() const { return m_placement->movable(); }
    void setChkPositionRunTime(bool on) { m_placement->setMovable(on); }
    QString TbName() const { return m_tbName; }
    ControlPlacement *placement() const { return m_placement; }

    bool SaveComponetPosition = false;

private:
    ControlPlacement *m_placement;
    QString m_tbName;
};
