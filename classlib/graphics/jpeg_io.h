#pragma once
// JPEG pictures through libjpeg: decoding never crashes on bad data.
#include <QByteArray>
#include <QImage>

namespace cl::detail {

bool looksLikeJpeg(const QByteArray& data);
// Decodes into an RGB32 image; false (image untouched) for anything unreadable.
bool decodeJpeg(const QByteArray& data, QImage* out);
// Encodes an image; false when the encoder fails.
bool encodeJpeg(const QImage& image, int quality, QByteArray* out);

}  // namespace cl::detail
