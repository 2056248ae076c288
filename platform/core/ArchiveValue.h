#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <utility>
#include <variant>

// The values that a keyed archive holds (see KeyedArchiver.h for the file layout). Qt Core only: colours,
// transforms and paths are plain value types here; the drawing layer converts them to and from its Qt Gui
// counterparts, which keeps every bit (all coordinates and components are doubles).
namespace archive {

class Archivable;

// A colour as stored: sRGB components and alpha as doubles, not clamped, so any QColor::getRgbF value (or a
// wider one) comes back unchanged.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    friend bool operator==(const Color&, const Color&) = default;
};

// An affine transform in the row-vector convention of QTransform: x' = a·x + c·y + tx, y' = b·x + d·y + ty
// (QTransform(a, b, c, d, tx, ty) takes the same six numbers in the same order).
struct Transform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    bool isIdentity() const { return *this == Transform{}; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

// A Bézier path as a list of elements. Each element takes a fixed number of points from `points`, in order:
// MoveTo 1, LineTo 1, CubicTo 3 (first control point, second control point, end point), Close 0.
struct BezierPath {
    enum class Element : quint8 { MoveTo = 'M', LineTo = 'L', CubicTo = 'C', Close = 'Z' };

    QList<Element> elements;
    QList<QPointF> points;

    void moveTo(QPointF p) {
        elements.append(Element::MoveTo);
        points.append(p);
    }
    void lineTo(QPointF p) {
        elements.append(Element::LineTo);
        points.append(p);
    }
    void cubicTo(QPointF control1, QPointF control2, QPointF end) {
        elements.append(Element::CubicTo);
        points.append(control1);
        points.append(control2);
        points.append(end);
    }
    void close() { elements.append(Element::Close); }
    bool isEmpty() const { return elements.isEmpty(); }

    // The number of points that an element kind takes.
    static int pointCount(Element element) {
        return element == Element::CubicTo ? 3 : element == Element::Close ? 0 : 1;
    }

    friend bool operator==(const BezierPath&, const BezierPath&) = default;
};

// One node of an archived object graph: the root of an archive, an element of an array, a key or value of a
// dictionary, or a field read with Decoder::decodeValue. Objects are shared: a graph may hold the same object in
// several places (it is archived once), never in a cycle.
class Value {
public:
    enum class Kind { Null, Bool, Integer, Real, String, Data, Array, Dictionary, Object, Color, Path };
    using Array = QList<Value>;
    // Entries in order; keys are integers or strings (the archiver refuses others).
    using Dictionary = QList<std::pair<Value, Value>>;

    Value() = default;  // null
    static Value boolean(bool value) { return Value(Storage(value)); }
    static Value integer(qint64 value) { return Value(Storage(value)); }
    static Value real(double value) { return Value(Storage(value)); }
    static Value string(QString value) { return Value(Storage(std::move(value))); }
    static Value data(QByteArray value) { return Value(Storage(std::move(value))); }
    static Value array(Array value) { return Value(Storage(std::make_shared<Array>(std::move(value)))); }
    static Value dictionary(Dictionary value) { return Value(Storage(std::make_shared<Dictionary>(std::move(value)))); }
    static Value object(std::shared_ptr<Archivable> value) {
        return value ? Value(Storage(std::move(value))) : Value();
    }
    static Value color(archive::Color value) { return Value(Storage(value)); }
    static Value path(BezierPath value) { return Value(Storage(std::make_shared<BezierPath>(std::move(value)))); }

    Kind kind() const { return Kind(m_storage.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor answers the stored value for its own kind and an empty/zero value for every other kind.
    bool toBool() const;
    qint64 toInteger() const;
    double toReal() const;  // also converts an integer
    QString toString() const;
    QByteArray toData() const;
    const Array& toArray() const;
    const Dictionary& toDictionary() const;
    std::shared_ptr<Archivable> toObject() const;
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(toObject());
    }
    archive::Color toColor() const;
    const BezierPath& toPath() const;

    // The entry whose key equals `key` (an integer key also matches a real key of the same value, as number
    // keys compare by value); null when there is none or this is no dictionary.
    Value valueForKey(const Value& key) const;

    // Structural equality; objects compare by identity.
    friend bool operator==(const Value& left, const Value& right);

private:
    using Storage = std::variant<std::monostate, bool, qint64, double, QString, QByteArray, std::shared_ptr<Array>,
                                 std::shared_ptr<Dictionary>, std::shared_ptr<Archivable>, archive::Color,
                                 std::shared_ptr<BezierPath>>;
    explicit Value(Storage storage) : m_storage(std::move(storage)) {}

    Storage m_storage;
};

}  // namespace archive
