// The small T60 controls: an edit, a check box, a radio button and a speed button, with caption
// and font pairs, anchors that mirror with the language, controlled controls, Enter and arrow
// navigation, data-store registration and a form-wide hot key. The data-aware edit and check
// box derive from these in the data layer.
#pragma once

#include "ui/bicaptions.h"
#include "ui/tx11buttons.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

class Tx60DataStore;

// Sides a control keeps its distance to when its parent resizes.
enum TAnchor { akLeft = 0x1, akTop = 0x2, akRight = 0x4, akBottom = 0x8 };
// Left becomes right (a control anchored both ways keeps only right), else right becomes left.
int mirrorAnchors(int anchors);

class Tx60Edit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString About READ About)
public:
    explicit Tx60Edit(QWidget *parent = nullptr);
    QString About() const;
    // Registers the edit's "text" with the store.
    void SetDataStore(Tx60DataStore *store);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<Tx60DataStore> m_store;
};

// Anchors shared by the T60 check box, radio button and speed button. A control placed by
// hand (no layout of its parent holds it) keeps its distance to the anchored sides of its
// parent as the parent resizes: anchored left and right it stretches, anchored right only it
// moves with the right side (top and bottom alike). With _ChangeAnchors on, the anchors mirror
// at each language switch.
class Tx60Anchoring
{
public:
    explicit Tx60Anchoring(QWidget *control);
    ~Tx60Anchoring();
    Tx60Anchoring(const Tx60Anchoring &) = delete;
    Tx60Anchoring &operator=(const Tx60Anchoring &) = delete;
    bool changeAnchors() const { return m_changeAnchors; }
    void setChangeAnchors(bool on) { m_changeAnchors = on; }
    int anchors() const { return m_anchors; }
    void setAnchors(int anchors) { m_anchors = anchors; }

protected:
    // The language switch's share: mirrors the anchors when _ChangeAnchors is on.
    void mirrorAnchoring()
    {
        if (m_changeAnchors)
            m_anchors = mirrorAnchors(m_anchors);
    }

private:
    QPointer<QObject> m_follower;
    bool m_changeAnchors = true;
    int m_anchors = akLeft | akTop;
};

class Tx60CheckBox : public QCheckBox, public BiCaptioned<Tx60CheckBox>, public Tx60Anchoring
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(bool _ChangeAnchors READ changeAnchors WRITE setChangeAnchors)
    Q_PROPERTY(int Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(QString About READ About)
public:
    explicit Tx60CheckBox(QWidget *parent = nullptr);
    QString About() const;
    QWidget *control() const { return m_control; }
    void SetControl(QWidget *control);
    void SetDataStore(Tx60DataStore *store);
    // The language switch; mirrors the anchors even when the direction did not change.
    virtual void SetBiDiMode();

protected:
    // Every change of the state, from a click, from code or from a dataset, reaches the control.
    void checkStateSet() override;
    void nextCheckState() override;
    void updateControl();
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class BiCaptioned<Tx60CheckBox>;
    void showBiCaption(const QString &caption) { setText(caption); }

    QPointer<QWidget> m_control;
    QPointer<Tx60DataStore> m_store;
};

class Tx60RadioButton : public QRadioButton, public BiCaptioned<Tx60RadioButton>, public Tx60Anchoring
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(bool _ChangeAnchors READ changeAnchors WRITE setChangeAnchors)
    Q_PROPERTY(int Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(QString About READ About)
public:
    explicit Tx60RadioButton(QWidget *parent = nullptr);
    QString About() const;
    void SetDataStore(Tx60DataStore *store);
    virtual void SetBiDiMode();

protected:
    void changeEvent(QEvent *event) override;

private:
    friend class BiCaptioned<Tx60RadioButton>;
    void showBiCaption(const QString &caption) { setText(caption); }

    QPointer<Tx60DataStore> m_store;
};

class Tx60SpeedButton : public SpeedButtonBase, public Tx60Anchoring
{
    Q_OBJECT
    Q_PROPERTY(bool _ChangeAnchors READ changeAnchors WRITE setChangeAnchors)
    Q_PROPERTY(int Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(QString About READ About)
public:
    explicit Tx60SpeedButton(QWidget *parent = nullptr);
    QString About() const;
    QWidget *focusControl() const { return m_focusControl; }
    void setFocusControl(QWidget *control) { m_focusControl = control; }

protected:
    void SetBiDiMode() override;
    void Click() override;

private:
    QPointer<QWidget> m_focusControl;
};
