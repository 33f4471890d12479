#include "classlib/graphics/jpeg_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <vector>

namespace cl::detail {
namespace {

// Pictures above this many pixels are refused rather than risk a huge allocation.
constexpr unsigned long long kMaxPixels = 256ull * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool truncated;
};

extern "C" void onError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(err->jump, 1);
}

extern "C" void onMessage(j_common_ptr info, int level) {
    // Warnings (level -1) are counted; a picture cut short is refused.
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0) {
        ++err->pub.num_warnings;
        if (err->pub.msg_code == JWRN_JPEG_EOF) {
            // Cut short: stop at once rather than decode the rest as grey.
            err->truncated = true;
            std::longjmp(err->jump, 1);
        }
    }
}

extern "C" void onOutput(j_common_ptr) {}

// Clears `cinfo` and routes libjpeg's errors and messages to `err`. The caller
// still sets its own jump point: setjmp must live in the frame it returns to.
template <typename Info>
void installErrorManager(Info& cinfo, ErrorManager& err) {
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.pub.output_message = onOutput;
    err.truncated = false;
}

// Runs the whole decompression inside one frame that owns the setjmp, so a
// longjmp from libjpeg skips no C++ destructors. Rows are written into
// `pixels`, which the caller owns.
bool decompress(const unsigned char* data, unsigned long size, std::vector<std::uint32_t>* pixels, int* width,
                int* height) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    installErrorManager(cinfo, err);
    // Rows are read through this buffer, allocated by libjpeg's own pool so
    // that an abort frees it too.
    JSAMPARRAY row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const unsigned long long count = static_cast<unsigned long long>(cinfo.output_width) * cinfo.output_height;
    // Even a one-colour picture needs a few bits per 8 x 8 block: a header
    // that claims far more pixels than the data can hold is damaged.
    const unsigned long long plausible = 4096ull * size + 65536ull;
    if (cinfo.output_width == 0 || cinfo.output_height == 0 || count > kMaxPixels || count > plausible ||
        cinfo.output_components != (cmyk ? 4 : 3)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    pixels->resize(static_cast<std::size_t>(count));
    row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                     cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
    const JDIMENSION w = cinfo.output_width;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
            break;
        std::uint32_t* out = pixels->data() + static_cast<std::size_t>(y) * w;
        const JSAMPLE* in = row[0];
        for (JDIMENSION x = 0; x < w; ++x) {
            unsigned r, g, b;
            if (cmyk) {
                // Stored inverted, as the common writers do.
                const unsigned c = in[4 * x], m = in[4 * x + 1], yel = in[4 * x + 2], k = in[4 * x + 3];
                r = c * k / 255;
                g = m * k / 255;
                b = yel * k / 255;
            } else {
                r = in[3 * x];
                g = in[3 * x + 1];
                b = in[3 * x + 2];
            }
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    if (err.truncated || cinfo.output_scanline < cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return !err.truncated;
}

bool compress(const QImage& rgb, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    installErrorManager(cinfo, err);
    JSAMPARRAY row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                     cinfo.image_width * 3, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        for (JDIMENSION x = 0; x < cinfo.image_width; ++x) {
            row[0][3 * x] = static_cast<JSAMPLE>(qRed(in[x]));
            row[0][3 * x + 1] = static_cast<JSAMPLE>(qGreen(in[x]));
            row[0][3 * x + 2] = static_cast<JSAMPLE>(qBlue(in[x]));
        }
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool looksLikeJpeg(const QByteArray& data) {
    return data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[2]) == 0xFF;
}

bool decodeJpeg(const QByteArray& data, QImage* out) {
    if (!looksLikeJpeg(data))
        return false;
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    if (!decompress(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()),
                    &pixels, &w, &h))
        return false;
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
        return false;
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(y), pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                    static_cast<std::size_t>(w) * 4);
    *out = img;
    return true;
}

bool encodeJpeg(const QImage& image, int quality, QByteArray* out) {
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(rgb, quality, &buffer, &size);
    if (ok && buffer)
        *out = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return ok && !out->isEmpty();
}

}  // namespace cl::detail
