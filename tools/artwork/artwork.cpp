// Draws Corvane's pictures with Qt painting and writes them into a folder:
//   corvane_artwork <dir>   (QT_QPA_PLATFORM=offscreen)
// back.png   189 x 170 tile of the empty main-window background
// main.png   454 x 244 splash picture
// about.jpg  about-box picture (JPEG)
// icons/<kind>.png  16 x 16 tool-bar pictures
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

const QColor kInk(30, 52, 96);
const QColor kLine(200, 40, 30);

QFont cjkFont(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A wooden pole with a cross-arm and three insulators.
void drawPole(QPainter& p, int x, int groundY, int height, qreal scale) {
    const int top = groundY - height;
    p.setPen(QPen(QColor(90, 70, 50), 3 * scale));
    p.drawLine(x, groundY, x, top);
    p.setPen(QPen(QColor(70, 70, 70), 2 * scale));
    const int arm = int(22 * scale);
    p.drawLine(x - arm, top + int(8 * scale), x + arm, top + int(8 * scale));
    p.setBrush(QColor(240, 240, 230));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    for (int dx : {-arm + 3, 0, arm - 3})
        p.drawEllipse(QPointF(x + dx, top + 5 * scale), 2.5 * scale, 2.5 * scale);
}

QImage background() {
    // Seamless: everything drawn repeats with the tile's width and height.
    QImage img(189, 170, QImage::Format_RGB32);
    img.fill(QColor(214, 222, 232));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(204, 213, 225));
    for (int x = 0; x < 189; x += 27) p.drawLine(x, 0, x, 169);
    for (int y = 0; y < 170; y += 17) p.drawLine(0, y, 188, y);
    p.setPen(QColor(190, 201, 216));
    p.drawLine(0, 85, 188, 85);
    p.drawLine(94, 0, 94, 169);
    // A faint node symbol in the middle of each quarter.
    p.setBrush(QColor(200, 210, 223));
    for (QPoint c : {QPoint(47, 42), QPoint(141, 127)}) {
        p.drawEllipse(c, 5, 5);
        p.drawLine(c.x() - 12, c.y(), c.x() + 12, c.y());
    }
    return img;
}

QImage splash() {
    QImage img(454, 244, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 244);
    sky.setColorAt(0, QColor(28, 64, 128));
    sky.setColorAt(0.7, QColor(120, 170, 220));
    sky.setColorAt(1, QColor(205, 225, 240));
    p.fillRect(img.rect(), sky);
    p.fillRect(QRect(0, 206, 454, 38), QColor(96, 132, 84));

    const int poles[] = {250, 320, 390, 450};
    for (int i = 0; i < 4; ++i) drawPole(p, poles[i], 210, 110 - i * 12, 1.0 - i * 0.12);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(Qt::NoBrush);
    for (int w = -1; w <= 1; ++w) {
        QPainterPath path;
        for (int i = 0; i + 1 < 4; ++i) {
            const qreal s0 = 1.0 - i * 0.12, s1 = 1.0 - (i + 1) * 0.12;
            const QPointF a(poles[i] + w * (22 * s0 - 3), 210 - (110 - i * 12) + 5 * s0);
            const QPointF b(poles[i + 1] + w * (22 * s1 - 3), 210 - (110 - (i + 1) * 12) + 5 * s1);
            path.moveTo(a);
            path.quadTo((a + b) / 2 + QPointF(0, 10), b);
        }
        p.drawPath(path);
    }
    // A transformer on the first pole.
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(180, 190, 200));
    p.drawRect(QRectF(240, 150, 20, 26));
    p.drawLine(QPointF(250, 150), QPointF(250, 112));

    p.setPen(Qt::white);
    p.setFont(cjkFont(34, true));
    p.drawText(QRect(24, 34, 260, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kelvarin"));
    p.setFont(cjkFont(20));
    p.drawText(QRect(26, 86, 260, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("配电线路图管理"));
    p.setFont(cjkFont(12));
    p.setPen(QColor(230, 238, 248));
    p.drawText(QRect(26, 120, 220, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("正在启动，请稍候……"));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    return img;
}

QImage about() {
    QImage img(128, 128, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 128, 128);
    g.setColorAt(0, QColor(235, 242, 250));
    g.setColorAt(1, QColor(170, 196, 226));
    p.fillRect(img.rect(), g);
    // A lightning-bolt sign over a small line diagram.
    p.setPen(QPen(kInk, 2));
    p.drawLine(14, 100, 114, 100);
    for (int x : {30, 64, 98}) {
        p.drawLine(x, 100, x, 80);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(x, 76), 5, 5);
    }
    p.setPen(QPen(QColor(160, 90, 0), 1.5));
    p.setBrush(QColor(255, 200, 40));
    const QPolygonF bolt({QPointF(70, 10), QPointF(44, 52), QPointF(62, 52), QPointF(52, 74),
                          QPointF(86, 34), QPointF(67, 34), QPointF(80, 10)});
    p.drawPolygon(bolt);
    return img;
}

using IconPainter = std::function<void(QPainter&)>;

QImage icon(const IconPainter& draw) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return img;
}

void page(QPainter& p, QColor fill = Qt::white) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(10.5, 1.5), QPointF(13.5, 4.5),
                             QPointF(13.5, 14.5), QPointF(3.5, 14.5)}));
}

void arrow(QPainter& p, QPointF from, QPointF to, QColor c) {
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.setBrush(c);
    p.drawPolygon(QPolygonF({to + d * 1.5, to - d * 3 + n * 3, to - d * 3 - n * 3}));
}

void alignIcon(QPainter& p, int side) {
    // side: 0 top, 1 bottom, 2 left, 3 right; a bar on that side and two boxes against it.
    p.setPen(QPen(kLine, 1.6));
    QTransform t;
    t.translate(8, 8);
    t.rotate(side == 0 ? 0 : side == 1 ? 180 : side == 2 ? -90 : 90);
    t.translate(-8, -8);
    p.setTransform(t);
    p.drawLine(QPointF(1.5, 2), QPointF(14.5, 2));
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(150, 180, 220));
    p.drawRect(QRectF(3.5, 3.5, 4, 10));
    p.drawRect(QRectF(9.5, 3.5, 4, 6));
}

void lockIcon(QPainter& p, bool open) {
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(Qt::NoBrush);
    if (open) p.drawArc(QRectF(7, 1.5, 6, 8), 0, 180 * 16);
    else p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    if (open) p.drawLine(QPointF(13, 5.5), QPointF(13, 7.5));
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(230, 180, 40));
    p.drawRect(QRectF(3.5, 7.5, 9, 7));
}

void magnifier(QPainter& p, bool plus) {
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(QColor(230, 240, 255));
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    p.setPen(QPen(kLine, 1.4));
    p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
    if (plus) p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
}

std::map<QString, IconPainter> icons() {
    std::map<QString, IconPainter> m;
    m[QStringLiteral("new")] = [](QPainter& p) { page(p); };
    m[QStringLiteral("open")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(1.5, 4.5, 12, 9));
        p.setBrush(QColor(250, 225, 130));
        p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
    };
    m[QStringLiteral("save")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(70, 100, 170));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
    };
    m[QStringLiteral("print")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(170, 170, 180));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
    };
    m[QStringLiteral("preview")] = [](QPainter& p) {
        page(p);
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(220, 235, 255, 200));
        p.drawEllipse(QPointF(9, 9), 3.5, 3.5);
        p.drawLine(QPointF(11.5, 11.5), QPointF(14.5, 14.5));
    };
    m[QStringLiteral("cut")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
        p.drawLine(QPointF(6, 10), QPointF(11, 1.5));
        p.drawLine(QPointF(10, 10), QPointF(5, 1.5));
    };
    m[QStringLiteral("copy")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.setBrush(QColor(225, 235, 250));
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
    };
    m[QStringLiteral("paste")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(190, 150, 90));
        p.drawRect(QRectF(2.5, 2.5, 10, 12));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(5.5, 1.5, 4, 3));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, 7.5, 7, 7));
    };
    m[QStringLiteral("delete")] = [](QPainter& p) {
        p.setPen(QPen(kLine, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    };
    m[QStringLiteral("rotate")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 270 * 16);
        arrow(p, QPointF(5, 2.6), QPointF(9.5, 2.6), kInk);
    };
    m[QStringLiteral("help")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(60, 120, 210));
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setPen(Qt::white);
        QFont f = cjkFont(11, true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    };
    m[QStringLiteral("undo")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 4, 10, 9), -90 * 16, 180 * 16);
        p.drawLine(QPointF(9, 13), QPointF(6, 13));
        arrow(p, QPointF(9, 4), QPointF(3, 4), kInk);
    };
    m[QStringLiteral("redo")] = [](QPainter& p) {
        p.setPen(QPen(kInk, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(2, 4, 10, 9), 90 * 16, 180 * 16);
        p.drawLine(QPointF(7, 13), QPointF(10, 13));
        arrow(p, QPointF(7, 4), QPointF(13, 4), kInk);
    };
    m[QStringLiteral("zoomin")] = [](QPainter& p) { magnifier(p, true); };
    m[QStringLiteral("zoomout")] = [](QPainter& p) { magnifier(p, false); };
    m[QStringLiteral("lock")] = [](QPainter& p) { lockIcon(p, false); };
    m[QStringLiteral("unlock")] = [](QPainter& p) { lockIcon(p, true); };
    m[QStringLiteral("aligntop")] = [](QPainter& p) { alignIcon(p, 0); };
    m[QStringLiteral("alignbottom")] = [](QPainter& p) { alignIcon(p, 1); };
    m[QStringLiteral("alignleft")] = [](QPainter& p) { alignIcon(p, 2); };
    m[QStringLiteral("alignright")] = [](QPainter& p) { alignIcon(p, 3); };
    m[QStringLiteral("refresh")] = [](QPainter& p) {
        p.setPen(QPen(QColor(30, 130, 60), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 300 * 16);
        arrow(p, QPointF(13, 8), QPointF(13.2, 3), QColor(30, 130, 60));
    };
    return m;
}

bool save(const QImage& img, const QString& path, const char* format, int quality = -1) {
    if (img.save(path, format, quality)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.filePath(QStringLiteral("icons")));
    bool ok = save(background(), out.filePath(QStringLiteral("back.png")), "PNG");
    ok = save(splash(), out.filePath(QStringLiteral("main.png")), "PNG") && ok;
    ok = save(about(), out.filePath(QStringLiteral("about.jpg")), "JPEG", 85) && ok;
    for (const auto& [name, draw] : icons())
        ok = save(icon(draw), out.filePath(QStringLiteral("icons/%1.png").arg(name)), "PNG") && ok;
    return ok ? 0 : 1;
}
