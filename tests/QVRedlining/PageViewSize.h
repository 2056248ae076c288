#pragma once

#include <QRectF>

// The page view the drawing tests lay their objects on: a portrait page at a tablet's width.
inline const QRectF kPageView(0, 0, 768, 994);
