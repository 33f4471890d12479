#include "frame/palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

namespace {

const char* const kPages[] = {"基本元件", "线路类", "电路设备类"};

const PaletteEntry kEntries[] = {
    {3, kPages[0], "SpeedButton1", "N50", "直线"},
    {2, kPages[0], "SpeedButton2", "N51", "矩形"},
    {1, kPages[0], "SpeedButton3", "N52", "椭圆"},
    {6, kPages[0], "SpeedButton4", "N53", "三角"},
    {8, kPages[0], "SpeedButton5", "N54", "曲线"},
    {30, kPages[0], "SpeedButton6", "N55", "菱形"},
    {11, kPages[0], "SpeedButton9", "N56", "字体"},
    {16, kPages[1], "SpeedButton7", "N57", "电压"},
    {4, kPages[1], "SpeedButton8", "N58", "电容"},
    {28, kPages[1], "SpeedButton10", "N59", "地线"},
    {47, kPages[1], "SpeedButton20", "N70", "开关"},
    {51, kPages[1], "SpeedButton21", "N71", "电线架"},
    {57, kPages[1], "SpeedButton22", "N72", "前双折线路"},
    {59, kPages[1], "SpeedButton23", "N74", "后双折线路"},
    {61, kPages[1], "SpeedButton24", "N73", "拐角线路"},
    {66, kPages[1], "SpeedButton25", nullptr, nullptr},
    {12, kPages[2], "SpeedButton11", "N60", "三极管"},
    {14, kPages[2], "SpeedButton12", "N61", "电器仪表"},
    {18, kPages[2], "SpeedButton13", "N62", "未定义"},
    {20, kPages[2], "SpeedButton14", "N63", "电压表"},
    {31, kPages[2], "SpeedButton15", "N64", "电熔线"},
    {22, kPages[2], "SpeedButton16", "N65", "四目电阻"},
    {24, kPages[2], "SpeedButton17", "N66", "保险盒"},
    {26, kPages[2], "SpeedButton18", "N67", "三角叉架"},
    {43, kPages[2], "SpeedButton19", nullptr, nullptr},
};

constexpr int kSize = 24;

QPixmap blank() {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    return pm;
}

// Symbols are sketched in a 24 x 24 box; they only need to tell the kinds apart.
void drawKind(QPainter& p, int kind) {
    p.setPen(QPen(Qt::black, 1.4));
    p.setBrush(Qt::NoBrush);
    const QRectF box(4, 4, 16, 16);
    switch (kind) {
    case 3: p.drawLine(4, 20, 20, 4); break;
    case 2: p.drawRect(box); break;
    case 1: p.drawEllipse(QRectF(3, 6, 18, 12)); break;
    case 6:
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygon({QPoint(12, 4), QPoint(20, 20), QPoint(4, 20)}));
        break;
    case 8: p.drawArc(QRectF(3, 6, 18, 24), 0, 180 * 16); break;
    case 30: p.drawPolygon(QPolygon({QPoint(12, 3), QPoint(21, 12), QPoint(12, 21), QPoint(3, 12)})); break;
    case 11: {
        QFont f = p.font();
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::red);
        p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case 16:
        p.drawArc(QRectF(3, 6, 9, 12), 0, 180 * 16);
        p.drawArc(QRectF(12, 6, 9, 12), 180 * 16, 180 * 16);
        break;
    case 4:
        p.drawLine(12, 2, 12, 9);
        p.drawLine(5, 9, 19, 9);
        p.drawLine(5, 15, 19, 15);
        p.drawLine(12, 15, 12, 22);
        break;
    case 28:
        p.drawLine(12, 2, 12, 10);
        p.drawLine(4, 10, 20, 10);
        p.drawLine(7, 14, 17, 14);
        p.drawLine(10, 18, 14, 18);
        break;
    case 47:
        p.drawEllipse(QRectF(2, 15, 4, 4));
        p.drawEllipse(QRectF(18, 15, 4, 4));
        p.drawLine(5, 15, 18, 7);
        break;
    case 51:
        p.drawLine(3, 9, 21, 9);
        p.drawLine(3, 15, 21, 15);
        p.drawLine(12, 3, 12, 21);
        break;
    case 57: p.drawPolyline(QPolygon({QPoint(3, 20), QPoint(3, 12), QPoint(21, 12), QPoint(21, 4)})); break;
    case 59: p.drawPolyline(QPolygon({QPoint(3, 4), QPoint(3, 12), QPoint(21, 12), QPoint(21, 20)})); break;
    case 61: p.drawPolyline(QPolygon({QPoint(4, 4), QPoint(4, 20), QPoint(20, 20)})); break;
    case 66:
        p.drawLine(3, 8, 21, 8);
        p.drawLine(12, 8, 12, 21);
        break;
    case 12:
        p.drawEllipse(box);
        p.drawLine(12, 12, 12, 19);
        p.drawLine(12, 12, 7, 7);
        p.drawLine(12, 12, 17, 7);
        break;
    case 14:
        p.drawEllipse(box);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygon({QPoint(12, 7), QPoint(16, 15), QPoint(8, 15)}));
        break;
    case 18:
        p.drawEllipse(box);
        p.drawPolyline(QPolygon({QPoint(8, 16), QPoint(10, 8), QPoint(14, 8), QPoint(16, 16)}));
        break;
    case 20:
        p.drawEllipse(box);
        p.drawArc(QRectF(7, 9, 5, 6), 0, 180 * 16);
        p.drawArc(QRectF(12, 9, 5, 6), 180 * 16, 180 * 16);
        break;
    case 31:
        for (int i = 0; i < 4; ++i) p.drawArc(QRectF(2 + i * 5, 8, 5, 8), 0, 180 * 16);
        break;
    case 22:
        p.drawRect(QRectF(2, 7, 20, 10));
        for (int i = 1; i <= 3; ++i) p.drawLine(2 + i * 5, 7, 2 + i * 5, 17);
        break;
    case 24:
        p.drawLine(12, 2, 12, 7);
        p.drawRect(QRectF(8, 7, 8, 10));
        p.drawLine(12, 17, 12, 22);
        break;
    case 26:
        p.drawLine(12, 12, 12, 21);
        p.drawLine(12, 12, 4, 4);
        p.drawLine(12, 12, 20, 4);
        break;
    case 43:
        p.drawLine(4, 5, 20, 5);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygon({QPoint(12, 7), QPoint(17, 18), QPoint(7, 18)}));
        break;
    default: break;
    }
}

struct ToolGlyph {
    const char* button;
    const char* picture;   // in the program's resources
    const char* glyph;     // drawn when the picture is not there
};

const ToolGlyph kGlyphs[] = {
    {"ToolButton1", "new", "新"},        {"ToolButton2", "open", "开"},
    {"ToolButton3", "save", "存"},       {"ToolButton5", "print", "印"},
    {"ToolButton6", "preview", "览"},    {"ToolButton8", "cut", "剪"},
    {"ToolButton9", "copy", "复"},       {"ToolButton10", "paste", "贴"},
    {"ToolButton11", "delete", "删"},    {"ToolButton13", "rotate", "转"},
    {"ToolButton14", "help", "?"},       {"ToolButton15", "undo", "↶"},
    {"ToolButton16", "redo", "↷"},       {"ToolButton24", "zoomin", "+"},
    {"ToolButton25", "zoomout", "−"},    {"ToolButton27", "unlock", "解"},
    {"ToolButton28", "lock", "锁"},      {"ToolButton18", "aligntop", "↑"},
    {"ToolButton19", "alignbottom", "↓"}, {"ToolButton20", "alignleft", "←"},
    {"ToolButton21", "alignright", "→"}, {"ToolButton23", "refresh", "刷"},
};

}  // namespace

std::span<const char* const> PalettePages() { return kPages; }

std::span<const PaletteEntry> PaletteEntries() { return kEntries; }

QIcon KindIcon(int kind) {
    QPixmap pm = blank();
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        drawKind(p, kind);
    }
    return QIcon(pm);
}

QIcon ToolIcon(const QString& buttonName) {
    QString glyph;
    for (const ToolGlyph& g : kGlyphs) {
        if (buttonName != QLatin1String(g.button)) continue;
        const QPixmap picture(QStringLiteral(":/icons/%1.png").arg(QLatin1String(g.picture)));
        if (!picture.isNull()) return QIcon(picture);
        glyph = QString::fromUtf8(g.glyph);
    }
    QPixmap pm = blank();
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(40, 70, 140));
        p.setBrush(QColor(225, 235, 250));
        p.drawRoundedRect(QRectF(1.5, 1.5, kSize - 3, kSize - 3), 4, 4);
        QFont f = p.font();
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(QColor(20, 40, 100));
        p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, glyph);
    }
    return QIcon(pm);
}
