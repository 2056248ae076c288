#pragma once

#include "QVPDFKit/PageRenderer.h"

// The Qt PDF backend. The engine renders onto transparency; the white page background is filled here.
class QtPdfPageRenderer final : public PageRenderer {
public:
    QImage render(const QVPDFPage& page, const QRect& pageRect, const QRect& region,
                  int quality = kQualityHigh) const override;
};
