// The small progress window of the maintenance tools (backup, restore, upgrade). Without a
// display it writes its steps to the log file instead.
#pragma once

#include <QString>

#include <memory>

class QDialog;
class QLabel;
class QProgressBar;

class TProgressBarForm
{
public:
    TProgressBarForm(int pMin, int pMax, const QString &pArabic, const QString &pEnglish,
                     const QString &pCaption = QStringLiteral("Please wait ............."));
    ~TProgressBarForm();

    void setMaximum(int pMax);
    void step(int pBy = 1, const QString &pDetail = QString());
    void setPosition(int pPos);
    void close();

private:
    void show();

    int m_min, m_max, m_pos;
    QString m_ar, m_en;
    std::unique_ptr<QDialog> m_window;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
};
