// The form companion: gives a window its bilingual behaviour (Arabic right-to-left or English
// left-to-right, captions, menu captions, mirrored layout) and its standard life cycle
// (placement remembered in the ini file, before-open handler, refresh on first activation,
// refusal to close with unsaved edits, freeing on close, a background texture).
#pragma once

#include "ui/bistrings.h"

#include <QEvent>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <functional>

class QMdiSubWindow;
class QWidget;

enum TxFormOption {
    FoAutoCenter = 0x01,
    FoSavePosition = 0x02,
    FoSaveSize = 0x04,
    FoRefreshData = 0x08,
    FoCheckModified = 0x10,
    FoAutoFree = 0x20
};
Q_DECLARE_FLAGS(TxFormOptions, TxFormOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TxFormOptions)

// Sender is the form; setting cancel stops the opening (or closing).
using TxFormOpenCloseEvent = std::function<void(QWidget *sender, bool &cancel)>;

// Sent by a form's companion to the form and each of its widgets around placing the form
// (AdjustFormPos): Designed before it, with the form as built, Placed once the saved size is
// restored. Sizes before the first Designed are the form being built; controls that keep to
// their parent's sides (anchors) follow every size from it on, also before the form is shown.
class FormPlacementEvent : public QEvent
{
public:
    enum Stage { Designed, Placed };
    explicit FormPlacementEvent(Stage stage) : QEvent(eventType()), m_stage(stage) {}
    Stage stage() const { return m_stage; }
    static QEvent::Type eventType();

private:
    Stage m_stage;
};

// Asked of a screen's form before the main window closes any (Switch user, End program): a form
// holding unsaved changes ignores it, and when tell is set says why (the unsaved part's name and
// "Please save or cancel changes first."). Forms with a companion answer through it
// (FoCheckModified); a form without one answers in its own event().
class CloseQueryEvent : public QEvent
{
public:
    explicit CloseQueryEvent(bool tellWhy) : QEvent(eventType()), tell(tellWhy) { setAccepted(true); }
    static QEvent::Type eventType();
    const bool tell;
};

// Shows component's name (what the user sees: a caption or a label) and "Please save or cancel
// changes first." in form's language, as a notice titled "Unsaved changes".
void showSaveOrCancelFirst(QWidget *form, const QString &component);
// The close check of a form: true when unsaved (the name of its unsaved part) is empty;
// otherwise shows it with "Please save or cancel changes first." and answers false.
bool nothingUnsaved(QWidget *form, const QString &unsaved);

// Sets the application's language: its layout direction and the program-wide language state.
void SetApplicationLanguage(bool arabic);

class Tx11Form : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption_a READ captionA WRITE SetCapA)
    Q_PROPERTY(QString Caption_e READ captionE WRITE SetCapE)
    Q_PROPERTY(bool LangLocked READ langLocked WRITE setLangLocked)
    Q_PROPERTY(bool Tile READ tile WRITE setTile)

public:
    // The companion of form (a window); name is its own name, "Fx" on nearly every form.
    // Refuses a form that is not a window or that already has a companion (RaiseError).
    explicit Tx11Form(QWidget *form, const QString &name = QStringLiteral("Fx"));
    ~Tx11Form() override;

    // Finishes set-up once the form's controls exist: menu captions, placement, language.
    // Runs by itself before the first showing when the form did not call it.
    void Loaded();

    QWidget *OwnerForm() const { return m_form; }
    QString captionA() const { return m_capA; }
    QString captionE() const { return m_capE; }
    void SetCapA(const QString &value);
    void SetCapE(const QString &value);
    Qt::LayoutDirection Language() const { return m_lang; }
    void SetLang(Qt::LayoutDirection value);
    bool langLocked() const { return m_locked; }
    void setLangLocked(bool on) { m_locked = on; }
    TxFormOptions Options() const { return m_options; }
    void SetOptions(TxFormOptions options);
    QPixmap Texture() const { return m_picture; }
    void SetPicture(const QPixmap &picture);
    bool tile() const { return m_tile; }
    void setTile(bool on);
    QStringList &Strings() { return m_strings; }
    TxBiStrings &BiStrings() { return m_biStrings; }
    TxBiMenuItems &BiMenuItems() { return m_biMenuItems; }
    // The form's message in the application's language (an absent ID is an error).
    QString GetBiMsg(int id) const { return m_biStrings.GetItem(id); }
    QString BiMsg(int id) const { return GetBiMsg(id); }

    bool FirstStart() const { return m_firstStart; }
    bool Opened() const { return m_opened; }
    QString iniSection() const;

    TxFormOpenCloseEvent BeforeOpen;
    // Runs when the form is asked to close, after the modified check; cancel keeps it open.
    TxFormOpenCloseEvent BeforeClose;
    std::function<void(Tx11Form *sender)> OnLangChange;
    std::function<void(QWidget *sender)> OnActivate;

    // A form that knows its unsaved work better than a look at all its datasets (typed fields
    // kept outside datasets, scratch lists that are no work) names it here as the user sees it
    // (a field's label, a page's or the window's caption), empty for nothing unsaved; the close
    // check then asks this instead of formModifiedComponent.
    std::function<QString()> UnsavedWork;

    // With FoCheckModified: true when nothing is unsaved; otherwise shows the unsaved part's
    // name and "Please save or cancel changes first." and answers false. The main window asks
    // every child this before it closes any of them.
    bool CheckModified();
    // What the user knows the first unsaved part of the form by (UnsavedWork when set; else,
    // when one of its datasets holds changes, the form's caption); empty when nothing is unsaved.
    QString UnsavedComponent() const;
    // The form's caption in its present language (the window title when that one is empty).
    QString Caption() const;

    // The close check and the first-activation refresh. By default they look at the form's
    // datasets and data sources (formModifiedComponent, refreshFormData); tests may replace them.
    static std::function<QString(QWidget *form)> ModifiedCheckHook;
    static std::function<void(QWidget *form)> RefreshDataHook;

    // The window the form is placed by: the sub-window frame of an MDI child, else the form.
    QWidget *Frame() const;

    void AdjustFormPos();
    void DoSavePos();
    void DoSaveSize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual void MyOnActivate();
    virtual void MyOnShow();
    virtual void MyOnResize();
    // False when the close must not happen.
    virtual bool MyOnCloseQuery();
    virtual void MyOnClose();
    void MyPaint();

private:
    void attachFrame();
    void queueActivate();
    void announcePlacement(FormPlacementEvent::Stage stage);

    QWidget *m_form;
    // The MDI sub-window holding the form. Kept as a widget: the form is destroyed while its
    // sub-window is, when the sub-window is no longer one (only QWidget remains of it).
    QPointer<QWidget> m_frame;
    QString m_ownerName;
    QPixmap m_picture;
    bool m_tile = false;
    QStringList m_strings;
    TxFormOptions m_options = FoAutoCenter;
    bool m_optionsSet = false;
    Qt::LayoutDirection m_lang = Qt::LeftToRight;
    bool m_locked = false;
    QString m_capA, m_capE;
    TxBiStrings m_biStrings;
    TxBiMenuItems m_biMenuItems;
    bool m_firstStart = true;
    bool m_opened = false;
    bool m_loaded = false;
};

// The name of the first dataset of form with unsaved changes (being edited or inserted, or with
// changes not yet applied to its provider), or of the first data source whose dataset is edited;
// empty when none. A dataset without a name answers with its class's name.
QString formModifiedComponent(QWidget *form);
// Refreshes each open dataset of form that has no unsaved changes; one failure does not stop
// the others.
void refreshFormData(QWidget *form);

// Mirrors the horizontal position of every child that no layout places, at all levels
// (layouts mirror their own children with the layout direction).
void mirrorManualChildren(QWidget *parent);
