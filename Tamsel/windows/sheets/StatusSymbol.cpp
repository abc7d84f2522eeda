/*
 * Paints the symbol into two pixmaps, 16 and 32 pixels wide, and gathers them in one icon so Qt
 * can pick the better fit.
 */
#include "windows/sheets/StatusSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tamsel {

QIcon statusSymbol(kit::Status status, const QPalette& palette) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes below are written once in a 16-unit square; at 32 pixels the factor is 2, so
        // x = 8 lands on pixel 16.
        p.scale(size / 16.0, size / 16.0);
        const bool done = status == kit::Status::done;
        // Any status other than done takes the warning colour, matching the triangle drawn for it
        // below.
        const QColor colour = kit::statusColor(done ? kit::Status::done : kit::Status::warning, palette);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPen mark(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (done) {
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setPen(mark);
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.7), QPointF(11.5, 5.5)}));
        } else {
            QPainterPath triangle;
            triangle.moveTo(8, 1.2);
            triangle.lineTo(15.2, 14.5);
            triangle.lineTo(0.8, 14.5);
            triangle.closeSubpath();
            p.drawPath(triangle);
            p.setPen(mark);
            p.drawLine(QPointF(8, 5.8), QPointF(8, 9.6));
            // The round pen cap turns this single point into the dot of the exclamation mark.
            p.drawPoint(QPointF(8, 12.2));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tamsel
