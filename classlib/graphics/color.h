#pragma once
// Colours as the old class library stores them: $00BBGGRR, system colours
// $80000000 + index, clNone $1FFFFFFF; and their colour texts.
#include <QColor>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace cl {

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
    clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0,
    clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF,
    clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clSystemBase = static_cast<TColor>(0x80000000u);
inline constexpr TColor clBtnFace = clSystemBase + 15, clWindow = clSystemBase + 5,
    clWindowText = clSystemBase + 8, clHighlight = clSystemBase + 13;

// Raised when a text cannot be read as a colour.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }

private:
    QString message_;
};

QString ColorToString(TColor c);             // name, or "$" + 8 hex digits
TColor StringToColor(const QString& text);   // name, "$hex" or decimal; EConvertError otherwise
bool IdentToColor(const QString& name, TColor* out);
// System colours resolved through the desktop palette; others $00BBGGRR.
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);
std::uint32_t ToPixel(TColor c);   // 0xFFRRGGBB for the surfaces

}  // namespace cl
