/*
 * Encodes a page into a PNG file through libpng's simplified write interface, after
 * PageRenderer::onWhite has flattened it to 8-bit RGB.
 */
#include "tools/qvpdf/PagePng.h"

#include "QVPDFKit/PageRenderer.h"

#include <QFile>

#include <png.h>

#include <cstring>

namespace qvpdf {

bool writePagePng(const QImage& page, const QString& path) {
    if (page.isNull()) {
        return false;
    }
    const QImage rgb = PageRenderer::onWhite(page, QImage::Format_RGB888);
    // The simplified interface reports failures in its result instead of jumping out of the caller.
    png_image image;
    // The simplified interface needs a zeroed struct, its opaque pointer included, before the
    // version and fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(rgb.width());
    image.height = static_cast<png_uint_32>(rgb.height());
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    // The stride is Qt's bytesPerLine, so any padding at row ends is skipped; libpng returns
    // nonzero on success.
    const int written = png_image_write_to_file(&image, QFile::encodeName(path).constData(), 0, rgb.constBits(),
                                                static_cast<png_int_32>(rgb.bytesPerLine()), nullptr);
    png_image_free(&image);
    return written != 0;
}

}  // namespace qvpdf
