// Benchmark: the cost of a gradient panel's background, painted on every repaint of the panel,
// for each direction at a caption-bar size and a full-window size.
#include "ui/t11controls.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    for (const QSize size : {QSize(400, 32), QSize(1280, 800)}) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        for (int dir = TxTopToBottom; dir <= TxEllipticOut; ++dir) {
            const int rounds = 200;
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < rounds; ++i) {
                QPainter p(&img);
                PaintGradient(p, size.width(), size.height(), QColor(255, 255, 240), QColor(212, 208, 202), TxGradDir(dir));
            }
            out << QStringLiteral("%1x%2 direction %3: %4 us per paint\n")
                       .arg(size.width()).arg(size.height()).arg(dir)
                       .arg(double(timer.nsecsElapsed()) / 1000.0 / rounds, 0, 'f', 1);
        }
    }
    return 0;
}
