// The About box both programs show: product name, program version and the maker's notice.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;

class TAppAbout : public QDialog
{
    Q_OBJECT
public:
    // pStrVer: the version text of the caller's peer (the client passes the server's); shown
    // beside this program's own version, which the box always shows. The box frees
    // itself when closed.
    explicit TAppAbout(const QString &pStrVer, QWidget *parent = nullptr);

    QString StrVer() const { return m_strVer; }

    QLabel *xappName = nullptr;
    QLabel *LVer = nullptr;
    QLabel *Info1 = nullptr;
    QLabel *LServerVer = nullptr; // the peer's version handed in (empty: not connected)

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_strVer;
};

// The product's logo, drawn at size × size pixels.
QPixmap productLogo(int size);
// The logo as an icon, drawn at the usual icon sizes (window and notification-area icons).
QIcon productIcon();

// Creates the box (owned by no one, freed when closed) and shows it modally.
void ShowAppAbout(const QString &pStrVer, QWidget *parent = nullptr);
