#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace ui {

// The drawing at `path` (a file or a Qt resource) rendered into a transparent image of `size` logical pixels at the
// screen's pixel ratio, keeping its own proportions, centred. A null image when the file is missing or no SVG.
QImage svgImage(const QString& path, const QSize& size);

}  // namespace ui
