#include "classlib/graphics/color.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <cstring>

namespace cl {
namespace {

struct NamedColor {
    TColor value;
    const char* name;
};

// Writing looks names up in this order, so a value shared by two names
// always comes back as the same one.
constexpr std::array<NamedColor, 42> kNames{{
    {clBlack, "clBlack"},   {clMaroon, "clMaroon"},   {clGreen, "clGreen"},     {clOlive, "clOlive"},
    {clNavy, "clNavy"},     {clPurple, "clPurple"},   {clTeal, "clTeal"},       {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"},         {clLime, "clLime"},       {clYellow, "clYellow"},
    {clBlue, "clBlue"},     {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"},       {clWhite, "clWhite"},
    {clSystemBase + 0, "clScrollBar"},
    {clSystemBase + 1, "clBackground"},
    {clSystemBase + 2, "clActiveCaption"},
    {clSystemBase + 3, "clInactiveCaption"},
    {clSystemBase + 4, "clMenu"},
    {clSystemBase + 5, "clWindow"},
    {clSystemBase + 6, "clWindowFrame"},
    {clSystemBase + 7, "clMenuText"},
    {clSystemBase + 8, "clWindowText"},
    {clSystemBase + 9, "clCaptionText"},
    {clSystemBase + 10, "clActiveBorder"},
    {clSystemBase + 11, "clInactiveBorder"},
    {clSystemBase + 12, "clAppWorkSpace"},
    {clSystemBase + 13, "clHighlight"},
    {clSystemBase + 14, "clHighlightText"},
    {clSystemBase + 15, "clBtnFace"},
    {clSystemBase + 16, "clBtnShadow"},
    {clSystemBase + 17, "clGrayText"},
    {clSystemBase + 18, "clBtnText"},
    {clSystemBase + 19, "clInactiveCaptionText"},
    {clSystemBase + 20, "clBtnHighlight"},
    {clSystemBase + 21, "cl3DDkShadow"},
    {clSystemBase + 22, "cl3DLight"},
    {clSystemBase + 23, "clInfoText"},
    {clSystemBase + 24, "clInfoBk"},
    {clNone, "clNone"},
}};

constexpr int kSystemColorCount = 25;

// Used when no application (and so no desktop palette) exists, e.g. in
// command-line tools: the classic desktop scheme, $00BBGGRR.
constexpr std::array<TColor, kSystemColorCount> kClassicSystem{
    0xC8D0D4, 0x984E00, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
    0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080,
    0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000, 0xE1FFFF};

TColor fromRgb(QRgb rgb) {
    return static_cast<TColor>((qBlue(rgb) << 16) | (qGreen(rgb) << 8) | qRed(rgb));
}

TColor systemColor(int index) {
    if (index < 0 || index >= kSystemColorCount)
        return clBlack;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kClassicSystem[static_cast<std::size_t>(index)];
    const QPalette pal = QGuiApplication::palette();
    QColor c;
    switch (index) {
    case 0: c = pal.color(QPalette::Button); break;                          // scroll bar
    case 1: c = pal.color(QPalette::Dark); break;                            // desktop
    case 2: c = pal.color(QPalette::Active, QPalette::Highlight); break;     // active caption
    case 3: c = pal.color(QPalette::Mid); break;                             // inactive caption
    case 4: c = pal.color(QPalette::Window); break;                          // menu
    case 5: c = pal.color(QPalette::Base); break;                            // window
    case 6: c = pal.color(QPalette::Shadow); break;                          // window frame
    case 7: c = pal.color(QPalette::WindowText); break;                      // menu text
    case 8: c = pal.color(QPalette::Text); break;                            // window text
    case 9: c = pal.color(QPalette::Active, QPalette::HighlightedText); break;  // caption text
    case 10: c = pal.color(QPalette::Window); break;                         // active border
    case 11: c = pal.color(QPalette::Window); break;                         // inactive border
    case 12: c = pal.color(QPalette::Mid); break;                            // MDI workspace
    case 13: c = pal.color(QPalette::Highlight); break;
    case 14: c = pal.color(QPalette::HighlightedText); break;
    case 15: c = pal.color(QPalette::Button); break;                         // button face
    case 16: c = pal.color(QPalette::Dark); break;                           // button shadow
    case 17: c = pal.color(QPalette::Disabled, QPalette::Text); break;       // grey text
    case 18: c = pal.color(QPalette::ButtonText); break;
    case 19: c = pal.color(QPalette::Disabled, QPalette::WindowText); break; // inactive caption text
    case 20: c = pal.color(QPalette::Light); break;                          // button highlight
    case 21: c = pal.color(QPalette::Shadow); break;                         // 3D dark shadow
    case 22: c = pal.color(QPalette::Midlight); break;                       // 3D light
    case 23: c = pal.color(QPalette::ToolTipText); break;
    case 24: c = pal.color(QPalette::ToolTipBase); break;
    default: break;
    }
    return fromRgb(c.rgb());
}

bool parseInteger(const QString& text, TColor* out) {
    const int n = static_cast<int>(text.size());
    int i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    }
    if (i >= n)
        return false;
    std::uint64_t value = 0;
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const char16_t ch = text[i].unicode();
        int digit;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (hex && ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (hex && ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return false;
    }
    auto bits = static_cast<std::uint32_t>(value);
    if (negative)
        bits = ~bits + 1u;
    *out = static_cast<TColor>(bits);
    return true;
}

}  // namespace

bool IdentToColor(const QString& name, TColor* out) {
    // Case folding keeps the length, so only names of the same length are
    // compared (every element of a redraw parses its colours).
    static const auto lengths = [] {
        std::array<qsizetype, kNames.size()> n{};
        for (std::size_t i = 0; i < kNames.size(); ++i)
            n[i] = static_cast<qsizetype>(std::strlen(kNames[i].name));
        return n;
    }();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const auto& entry = kNames[i];
        if (lengths[i] != name.size())
            continue;
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            if (out)
                *out = entry.value;
            return true;
        }
    }
    return false;
}

QString ColorToString(TColor c) {
    for (const auto& entry : kNames) {
        if (entry.value == c)
            return QLatin1String(entry.name);
    }
    return QStringLiteral("$%1").arg(static_cast<std::uint32_t>(c), 8, 16, QLatin1Char('0'));
}

TColor StringToColor(const QString& text) {
    // A redraw parses two colour texts per element, and a diagram uses few
    // colours: the last texts read are kept.
    struct Recent {
        QString text;
        TColor value;
    };
    thread_local std::array<Recent, 8> recent;
    thread_local std::size_t next = 0;
    for (const Recent& r : recent)
        if (r.text.size() == text.size() && !r.text.isNull() && r.text == text)
            return r.value;
    TColor value = 0;
    if (IdentToColor(text, &value) || parseInteger(text, &value)) {
        recent[next] = {text, value};
        next = (next + 1) % recent.size();
        return value;
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid colour: expected a colour name such as clRed, "
                                       "\"$\" and hexadecimal digits, or a decimal number")
                            .arg(text));
}

TColor ColorToRGB(TColor c) {
    const auto bits = static_cast<std::uint32_t>(c);
    if (bits & 0x80000000u)
        return systemColor(static_cast<int>(bits & 0xFFu));
    return c;
}

QColor ToQColor(TColor c) {
    const auto v = static_cast<std::uint32_t>(ColorToRGB(c));
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c) {
    return fromRgb(c.rgb());
}

std::uint32_t ToPixel(TColor c) {
    const auto v = static_cast<std::uint32_t>(ColorToRGB(c));
    return 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

}  // namespace cl
