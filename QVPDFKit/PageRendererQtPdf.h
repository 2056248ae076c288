#pragma once

#include "QVPDFKit/PageRenderer.h"

#include <cstdint>

// The Qt PDF backend. Its images are non-premultiplied ARGB, the paper left transparent.
class QtPdfPageRenderer final : public PageRenderer {
public:
    QImage render(const QVPDFPage& page, const QRect& pageRect, const QRect& region,
                  int quality = kQualityHigh) const override;

    // How many times the engine handed pages of its memory back to the system and they were kept instead (zeroed
    // in place), since the process started. Zero in sanitizer builds, which leave the engine's memory alone.
    static std::uint64_t engineReleasesKept();
    // How many times a large buffer the engine unmapped was kept and handed back to it for its next buffer of that
    // size, since the process started. Zero in sanitizer builds.
    static std::uint64_t engineMappingsReused();
    // False in sanitizer builds, whose runtimes watch the engine's memory themselves.
    static bool keepsEngineMemory();
};
