#pragma once

#include <QImage>
#include <QString>

// The kit's own single-colour icons from the kit bundle's "images" folder, drawn at the screen's pixel ratio for use
// as template images (only their alpha counts).
class QVPDFKitImages {
public:
    QVPDFKitImages() = delete;

    inline static constexpr int kIconSide = 22;

    // "<name>.svg" drawn into a square of kIconSide points; a null image when the bundle has no such icon.
    static QImage icon(const QString& name);
};
