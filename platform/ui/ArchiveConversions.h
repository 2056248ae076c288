#pragma once

#include "platform/core/ArchiveValue.h"

#include <QColor>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

// Conversions between the keyed archive's plain value types (Qt Core only) and their Qt Gui counterparts. Each
// round trip Qt → archive → Qt gives back an equal value.
namespace ui {

inline archive::Color toArchiveColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

inline QColor fromArchiveColor(const archive::Color& color) {
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

inline archive::Transform toArchiveTransform(const QTransform& transform) {
    return {transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(), transform.dy()};
}

inline QTransform fromArchiveTransform(const archive::Transform& transform) {
    return QTransform(transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty);
}

// A QPainterPath has no close element of its own (closeSubpath adds a line back to the start), so a path read
// from Qt holds only move, line and cubic elements.
inline archive::BezierPath toArchivePath(const QPainterPath& path) {
    // Filled through pointers into lists of the largest size the path can need (one element and one point per Qt
    // element), then cut to what was used: appending element by element was a large part of saving a drawing file.
    const int count = path.elementCount();
    archive::BezierPath result;
    result.elements.resize(count);
    result.points.resize(count);
    archive::BezierPath::Element* element = result.elements.data();
    QPointF* point = result.points.data();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element source = path.elementAt(i);
        if (source.isMoveTo()) {
            *element++ = archive::BezierPath::Element::MoveTo;
            *point++ = source;
        } else if (source.isLineTo()) {
            *element++ = archive::BezierPath::Element::LineTo;
            *point++ = source;
        } else if (source.isCurveTo() && i + 2 < count) {
            *element++ = archive::BezierPath::Element::CubicTo;
            *point++ = source;
            *point++ = path.elementAt(i + 1);
            *point++ = path.elementAt(i + 2);
            i += 2;
        }
    }
    result.elements.resize(element - result.elements.constData());
    result.points.resize(point - result.points.constData());
    return result;
}

// Whether QPainterPath takes `point`: it ignores a point with a coordinate that is not finite or too large, and warns.
inline bool isPathCoordinate(QPointF point) {
    constexpr double kLargest = 1e128;
    return std::isfinite(point.x()) && std::isfinite(point.y()) && std::abs(point.x()) < kLargest &&
           std::abs(point.y()) < kLargest;
}

// A freehand stroke that is one move and then only lines, as a polygon of the points that lineTo would keep: it
// drops a point equal to the one before it. Empty for any other path, and for one of fewer than five points, whose
// lines a QPainterPath marks convex when they are added one by one (addPolygon does not).
inline QPolygonF polylineOf(const archive::BezierPath& path) {
    constexpr qsizetype kFewestPoints = 5;
    const qsizetype count = path.elements.size();
    if (count < kFewestPoints || path.points.size() != count ||
        path.elements.first() != archive::BezierPath::Element::MoveTo) {
        return {};
    }
    for (qsizetype i = 1; i < count; ++i) {
        if (path.elements[i] != archive::BezierPath::Element::LineTo) {
            return {};
        }
    }
    QPolygonF polygon(count);
    QPointF* kept = polygon.data();
    for (const QPointF& point : path.points) {
        if (!isPathCoordinate(point)) {
            return {};
        }
        if (kept == polygon.constData() || !(point == kept[-1])) {
            *kept++ = point;
        }
    }
    const qsizetype size = kept - polygon.constData();
    if (size < kFewestPoints) {
        return {};
    }
    polygon.resize(size);
    return polygon;
}

inline QPainterPath fromArchivePath(const archive::BezierPath& path) {
    QPainterPath result;
    // Most drawings are freehand strokes of many points: added as one polygon they skip the checks and the
    // copy-on-write test that lineTo makes for every point, which made up a large part of reading a drawing file. The
    // path is the same as lineTo by lineTo.
    if (const QPolygonF polyline = polylineOf(path); !polyline.isEmpty()) {
        result.addPolygon(polyline);
        return result;
    }
    // One element per point (a curve's three points become three elements): room for all of them at once.
    result.reserve(int(std::min<qsizetype>(path.points.size(), std::numeric_limits<int>::max())));
    qsizetype point = 0;
    for (archive::BezierPath::Element element : path.elements) {
        switch (element) {
            case archive::BezierPath::Element::MoveTo:
                result.moveTo(path.points.value(point));
                break;
            case archive::BezierPath::Element::LineTo:
                result.lineTo(path.points.value(point));
                break;
            case archive::BezierPath::Element::CubicTo:
                result.cubicTo(path.points.value(point), path.points.value(point + 1), path.points.value(point + 2));
                break;
            case archive::BezierPath::Element::Close:
                result.closeSubpath();
                break;
        }
        point += archive::BezierPath::pointCount(element);
    }
    return result;
}

}  // namespace ui
