// The maintenance progress window.
#include "maintenance/progressform.h"

#include "core/language.h"
#include "core/logfile.h"
#include "server/host/serverprompt.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

// Shows the progress of a long task as a text with a percentage, in a window that stays on top or,
// without a display, in the log. The choice is made once, here: a null m_window sends show() to
// the log. Steps and position changes update m_pos and then call show(), which does the output.
TProgressBarForm::TProgressBarForm(int pMin, int pMax, const QString &pArabic, const QString &pEnglish,
                                   const QString &pCaption)
    : m_min(pMin), m_max(pMax), m_pos(pMin), m_ar(pArabic.trimmed()), m_en(pEnglish.trimmed())
{
    if (serverHasDisplay()) {
        m_window = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        m_window->setWindowTitle(pCaption);
        auto *layout = new QVBoxLayout(m_window.get());
        m_label = new QLabel(m_window.get());
        m_bar = new QProgressBar(m_window.get());
        m_bar->setRange(m_min, m_max);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        m_window->resize(420, 90);
    }
    show();
}

TProgressBarForm::~TProgressBarForm() { close(); }

void TProgressBarForm::setMaximum(int pMax)
{
    m_max = pMax;
    if (m_bar)
        m_bar->setMaximum(pMax);
}

void TProgressBarForm::show()
{
    // The test avoids dividing by zero on an empty range. Position 3 of 0 to 8 is 37.5 and rounds
    // to 38.
    const int percent = m_max > m_min ? int(std::lround((m_pos - m_min) * 100.0 / (m_max - m_min))) : 0;
    const QString text = BiMsg(m_ar, m_en) + QStringLiteral(" [%1%]").arg(percent);
    if (!m_window) {
        // The log gets the start and the end, not every step.
        if (m_pos == m_min || m_pos == m_max)
            LogAdd(text);
        return;
    }
    m_label->setText(text);
    m_bar->setValue(m_pos);
    m_window->show();
    // Lets the window repaint while the caller's work blocks the event loop; other pending events
    // run here too.
    QApplication::processEvents();
}

void TProgressBarForm::step(int pBy, const QString &pDetail)
{
    m_pos = std::min(m_max, m_pos + pBy);
    // The detail replaces the text in both languages and stays for later steps that bring none.
    if (!pDetail.isEmpty())
        m_en = pDetail, m_ar = pDetail;
    show();
}

void TProgressBarForm::setPosition(int pPos)
{
    if (pPos == m_pos)
        return;
    m_pos = std::clamp(pPos, m_min, m_max);
    show();
}

void TProgressBarForm::close()
{
    if (m_window)
        m_window->hide();
    m_window.reset();
}
