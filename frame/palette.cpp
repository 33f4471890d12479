#include "frame/palette.h"

#include "classlib/graphics/canvas.h"
#include "diagram/renderer.h"

#include <QFont>
#include <QPainter>
#include <QBitmap>
#include <QPixmap>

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
    // The palette shows each kind as the renderer draws it, so a button can
    // never disagree with what it places.
    cl::TBitmap bmp(kSize, kSize);
    cl::TCanvas& c = *bmp.Canvas();
    c.Pen()->SetColor(cl::clBlack);
    c.Brush()->SetStyle(cl::bsClear);
    const diagram::TextElementData label{QStringLiteral("clRed"), 10, QStringLiteral("A")};
    diagram::DrawElement(c, kind, {3, 3, kSize - 3, kSize - 3}, &label);
    QPixmap pm = QPixmap::fromImage(bmp.Image());
    pm.setMask(pm.createMaskFromColor(Qt::white));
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
