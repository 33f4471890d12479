// TIPictureDispatch, TIGraphicDispatch and TIBitmapDispatch: the picture of
// an image or the glyph of a button.
#include <QImage>
#include <QPixmap>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// Resolves the call's object as a PictureObject. An object of any other class fails with
// MemberNotFound and names its class, and a picture whose widget has gone fails with gone(), so
// every member below may use the widget directly.
PictureObject* picture(const MemberCall& c) {
    auto* p = dynamic_cast<PictureObject*>(c.o);
    if (!p) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is no picture").arg(ClassOf(c.o)));
    if (!p->widget()) throw gone();
    return p;
}
// Each member that reads size or pixels comes through here, so it keeps both checks of picture().
QPixmap pixmap(const MemberCall& c) { return picture(c)->pixmap(); }
// A null pixmap answers an empty value. Otherwise a new PictureObject over the same widget, with
// its flag true, is held by the call's wrapper, and the client gets an object it can query
// further.
QVariant bitmap(const MemberCall& c) {
    return pixmap(c).isNull() ? QVariant() : c.hold(std::make_unique<PictureObject>(picture(c)->widget(), true));
}

// The colour of a pixel as the class library writes it: $00BBGGRR.
int colourValue(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

}  // namespace

// Bitmap and Graphic share one function, so both hand out the same kind of object. Icon only
// confirms that the picture still exists and then answers an empty value.
const WrapperClass kTIPictureDispatch{
    "TIPictureDispatch",
    "TIObjectDispatch",
    {
        {"Bitmap", 7, "", bitmap},
        {"Graphic", 8, "", bitmap},
        {"Height", 9, "", [](const MemberCall& c) -> QVariant { return pixmap(c).height(); }},
        {"Icon", 10, "", [](const MemberCall& c) -> QVariant { return (void)picture(c), QVariant(); }},
        {"Width", 11, "", [](const MemberCall& c) -> QVariant { return pixmap(c).width(); }},
    },
};

// Modified answers false once picture() has accepted the object. Transparent is true when the
// pixmap has an alpha channel.
const WrapperClass kTIGraphicDispatch{
    "TIGraphicDispatch",
    "TIObjectDispatch",
    {
        {"Modified", 7, "", [](const MemberCall& c) -> QVariant { return (void)picture(c), false; }},
        {"Transparent", 8, "", [](const MemberCall& c) -> QVariant { return pixmap(c).hasAlphaChannel(); }},
    },
};

// The ids here start at 9, after the 7 and 8 its base TIGraphicDispatch uses.
const WrapperClass kTIBitmapDispatch{
    "TIBitmapDispatch",
    "TIGraphicDispatch",
    {
        {"HandleType", 9, "", [](const MemberCall& c) -> QVariant { return (void)picture(c), QStringLiteral("bmDIB"); }},
        {"Height", 10, "", [](const MemberCall& c) -> QVariant { return pixmap(c).height(); }},
        {"Monochrome", 11, "",
         [](const MemberCall& c) -> QVariant {
             // Monochrome needs a pixmap that is not null and has depth 1; a null pixmap answers
             // false.
             const QPixmap pm = pixmap(c);
             return !pm.isNull() && pm.depth() == 1;
         }},
        {"TransparentColor", 12, "",
         [](const MemberCall& c) -> QVariant {
             // The class library's default: the colour of the bottom-left pixel.
             const QImage img = pixmap(c).toImage();
             // A null image answers 0. Otherwise the pixel at column 0 of the last row is packed
             // by colourValue; an image 32 high reads row 31. Pure red (255,0,0) comes out as 255
             // and pure blue as 16711680.
             return img.isNull() ? 0 : colourValue(img.pixel(0, img.height() - 1));
         }},
        {"Width", 13, "", [](const MemberCall& c) -> QVariant { return pixmap(c).width(); }},
    },
};

}  // namespace wizard::automation
