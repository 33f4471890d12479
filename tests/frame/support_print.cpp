#include "tests/frame/support_print.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "frame/printing.h"

namespace printtest {

QImage RenderFirstPage(const QString& pdf, int dpi) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    const QString base = dir.filePath(QStringLiteral("page"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, base});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QImage(base + QStringLiteral(".png"));
}

QRect DarkBounds(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QRectF ExpectedOnPage(const QRect& pixels, double scale) {
    const QRect target = printing::PrintTarget(4800, 6600);
    const double kx = static_cast<double>(target.width()) / printing::kBitmapWidth;
    const double ky = static_cast<double>(target.height()) / printing::kBitmapHeight;
    const double left = (target.left() + pixels.left() * kx) * scale;
    const double top = (target.top() + pixels.top() * ky) * scale;
    const double right = (target.left() + (pixels.right() + 1) * kx) * scale - 1;
    const double bottom = (target.top() + (pixels.bottom() + 1) * ky) * scale - 1;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace printtest
