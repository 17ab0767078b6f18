// The About box both programs show: product name, program version and the maker's notice.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;

class TAppAbout : public QDialog
{
    Q_OBJECT
public:
    // pStrVer: the version text of the caller's peer (the archive's schema version); kept for
    // the caller, the box itself always shows this program's own version. The box frees
    // itself when closed.
    explicit TAppAbout(const QString &pStrVer, QWidget *parent = nullptr);

    QString StrVer() const { return m_strVer; }

    QLabel *xappName = nullptr;
    QLabel *LVer = nullptr;
    QLabel *Info1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_strVer;
};

// Creates the box (owned by no one, freed when closed) and shows it modally.
void ShowAppAbout(const QString &pStrVer, QWidget *parent = nullptr);
