#pragma once

#include "QVPDFKit/PageRenderer.h"

// The Qt PDF backend. Its images are non-premultiplied ARGB, the paper left transparent.
class QtPdfPageRenderer final : public PageRenderer {
public:
    QImage render(const QVPDFPage& page, const QRect& pageRect, const QRect& region,
                  int quality = kQualityHigh) const override;
};
