#pragma once

#include "platform/core/ArchiveValue.h"
#include "platform/core/Error.h"

#include <QByteArray>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Keyed archives: an object graph written as one binary property list ("bplist00"), readable by any
// property-list tool (`plistutil -i FILE`). Reading and writing go through our own reader and linear writer
// (BinaryPlistReader.h, BinaryPlistWriter.h): the reader checks the file and bounds it before anything is built,
// and libplist's writer is too slow for drawing files of thousands of strokes.
//
// File layout. The top level is a dictionary:
//   "$archiver"  string "FolioroKeyedArchiver"
//   "$version"   integer 100000
//   "$top"       dictionary {"root": UID}
//   "$objects"   array; entry 0 is the string "$null", and UID 0 means null wherever a UID stands
// Every other entry of "$objects" is one of:
//   string, data, integer, real, boolean   a string, byte data or number stored by reference (array elements,
//                                          dictionary keys and values, string and data fields, the root)
//   dictionary with "$class"               an object; "$class" is the UID of a class entry
//   class entry                            {"$classname": name, "$classes": [name, base, ..., root base]}
// Object fields are the other keys of an object's dictionary. Numbers and booleans are stored in place (integer,
// real, boolean); strings, data, colours, paths, arrays, dictionaries and objects as UIDs; geometry in place as
// arrays of reals:
//   point [x, y]   size [width, height]   rect [x, y, width, height]   transform [a, b, c, d, tx, ty]
// Built-in classes (names reserved; a registry cannot claim them):
//   "Array"       {"items": [UID, ...]}
//   "Dictionary"  {"keys": [UID, ...], "values": [UID, ...]}  (keys: integers or strings)
//   "Color"       {"rgba": [red, green, blue, alpha]}        (reals)
//   "BezierPath"  {"elements": data}: one record per element, a byte 'M' (move), 'L' (line), 'C' (cubic: two
//                 control points, then the end point) or 'Z' (close), followed by that element's points, each as
//                 two IEEE 754 binary64 numbers in little-endian order
// A 32-bit float field is a real whose value a float holds exactly; all other numbers keep their full 64 bits,
// so every value reads back bit for bit.
//
// Example: an object that archives itself, and reading it back.
//
//   class Stroke : public archive::Archivable {
//   public:
//       QStringList archiveClassChain() const override { return {"Stroke", "Shape"}; }
//       void encodeWithCoder(archive::Encoder& coder) const override {
//           coder.encodeRect("frame", frame);
//           coder.encodeColor("strokeColor", color);   // std::nullopt writes null
//           coder.encodePath("path", path);
//           coder.encodeFloat("lineWidth", lineWidth);
//           coder.encodeInteger("page", page);
//       }
//       static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder) {
//           auto stroke = std::make_shared<Stroke>();
//           stroke->frame = coder.decodeRect("frame");
//           stroke->color = coder.decodeColor("strokeColor");
//           stroke->path = coder.decodePath("path");
//           stroke->lineWidth = coder.decodeFloat("lineWidth");
//           stroke->page = coder.decodeInteger("page");
//           if (stroke->lineWidth < 0) coder.fail("negative line width");
//           return stroke;  // ignored when the coder has failed
//       }
//       QRectF frame; std::optional<archive::Color> color; archive::BezierPath path; float lineWidth = 1;
//       qint64 page = 0;
//   };
//
//   archive::Value root = archive::Value::dictionary({{archive::Value::integer(2),
//       archive::Value::array({archive::Value::object(stroke)})}});
//   Error error;
//   if (!archive::writeArchiveFile(path, root, &error)) { ... }
//
//   archive::ClassRegistry registry;
//   registry.add("Stroke", &Stroke::decode);
//   std::optional<archive::Value> read = archive::readArchiveFile(path, registry, {}, &error);
//   // read->valueForKey(archive::Value::integer(2)).toArray().first().objectAs<Stroke>()
//
// Reading never trusts the file: unknown classes, values of the wrong kind, UIDs out of range, cycles of UIDs,
// nesting beyond Limits::maxDepth, files above Limits::maxBytes and anything that is not a complete property list
// fail with an Error; nothing allocates more than a small multiple of the file's size.
namespace archive {

inline constexpr char kErrorDomain[] = "KeyedArchive";
inline constexpr int kErrorNotFound = 1;      // the file does not exist
inline constexpr int kErrorUnreadable = 2;    // the file cannot be read, or is larger than the limit
inline constexpr int kErrorMalformed = 3;     // not a property list, or not a keyed archive of ours
inline constexpr int kErrorUnknownClass = 4;  // an object of a class the registry does not allow
inline constexpr int kErrorWrongKind = 5;     // a value of another kind than its reader expects
inline constexpr int kErrorBadReference = 6;  // a UID outside "$objects", or a cycle of UIDs
inline constexpr int kErrorTooDeep = 7;       // nesting beyond the limit
inline constexpr int kErrorInvalidValue = 8;  // refused by an object's decoder (Decoder::fail)
inline constexpr int kErrorUnencodable = 9;   // writing: a cycle, a reserved class name, a key of another kind
inline constexpr int kErrorWriteFailed = 10;  // the file could not be written or replaced

class Encoder;
class Decoder;

// An object that can be written into a keyed archive. Reading it back goes through the factory registered for
// its class name in a ClassRegistry.
class Archivable {
public:
    virtual ~Archivable() = default;

    // The class name (first) and the names of its bases, most derived first; written into "$class".
    virtual QStringList archiveClassChain() const = 0;

    // Writes the object's fields; a subclass writes its base class's fields first.
    virtual void encodeWithCoder(Encoder& coder) const = 0;
};

// Writes the fields of one object. A key written twice keeps the last value.
class Encoder {
public:
    virtual ~Encoder() = default;

    virtual void encodeBool(const QString& key, bool value) = 0;
    virtual void encodeInteger(const QString& key, qint64 value) = 0;
    virtual void encodeDouble(const QString& key, double value) = 0;
    virtual void encodeFloat(const QString& key, float value) = 0;
    virtual void encodeString(const QString& key, const QString& value) = 0;
    virtual void encodeData(const QString& key, const QByteArray& value) = 0;
    virtual void encodePoint(const QString& key, QPointF value) = 0;
    virtual void encodeSize(const QString& key, QSizeF value) = 0;
    virtual void encodeRect(const QString& key, const QRectF& value) = 0;
    virtual void encodeTransform(const QString& key, const Transform& value) = 0;
    virtual void encodeColor(const QString& key, const std::optional<Color>& value) = 0;  // nullopt: null
    virtual void encodePath(const QString& key, const BezierPath& value) = 0;
    virtual void encodeObject(const QString& key, const std::shared_ptr<const Archivable>& value) = 0;  // null ok
    // Any value: null, arrays (of numbers, strings, objects, ...), dictionaries, or one of the kinds above.
    virtual void encodeValue(const QString& key, const Value& value) = 0;
};

// Reads the fields of one object. A missing key or a null answers the zero value of its kind (an empty path, a
// null Value, nullopt for a colour) and is no failure; a value of another kind fails the whole read, after which
// every call answers a zero value. The failure is reported by the reading function, not to the object.
class Decoder {
public:
    virtual ~Decoder() = default;

    virtual QString className() const = 0;  // of the object being read
    virtual bool contains(const QString& key) const = 0;
    // The keys of the object's fields in the order in which they were written; empty for a decoder that does not
    // know them.
    virtual QStringList keys() const { return {}; }
    virtual bool failed() const = 0;
    // Rejects the object: its fields are out of range or do not fit together.
    virtual void fail(const QString& reason) = 0;

    virtual bool decodeBool(const QString& key) = 0;
    virtual qint64 decodeInteger(const QString& key) = 0;
    virtual double decodeDouble(const QString& key) = 0;  // accepts an integer too
    virtual float decodeFloat(const QString& key) = 0;    // fails on a real that a float cannot hold
    virtual QString decodeString(const QString& key) = 0;
    virtual QByteArray decodeData(const QString& key) = 0;
    virtual QPointF decodePoint(const QString& key) = 0;
    virtual QSizeF decodeSize(const QString& key) = 0;
    virtual QRectF decodeRect(const QString& key) = 0;
    virtual Transform decodeTransform(const QString& key) = 0;  // identity when missing
    virtual std::optional<Color> decodeColor(const QString& key) = 0;
    virtual BezierPath decodePath(const QString& key) = 0;
    virtual std::shared_ptr<Archivable> decodeObject(const QString& key) = 0;
    // The object of class T (or derived), null when missing; fails on an object of another class.
    template <class T>
    std::shared_ptr<T> decodeObjectOf(const QString& key) {
        std::shared_ptr<Archivable> object = decodeObject(key);
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
        if (object && !typed) {
            fail(QStringLiteral("unexpected class for \"%1\"").arg(key));
        }
        return typed;
    }
    virtual Value decodeValue(const QString& key) = 0;
};

// The allow-list of a read: the classes that may appear in an archive, with the factory that reads each.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Archivable>(Decoder& coder)>;

    // Replaces an earlier factory of the same name. Reserved built-in names are refused (returns false).
    bool add(const QString& className, Factory factory);
    bool contains(const QString& className) const { return m_factories.contains(className); }
    const Factory* factory(const QString& className) const;

private:
    QHash<QString, Factory> m_factories;
};

struct Limits {
    qint64 maxBytes = 256LL * 1024 * 1024;  // larger files are refused before they are read
    int maxDepth = 64;                      // objects, arrays and dictionaries inside each other
};

// The archive of `root` as a binary property list; empty with an error when something cannot be written.
QByteArray archivedData(const Value& root, Error* error = nullptr);

// Writes archivedData(root) to `path` atomically (temporary file, then renamed into place), readable and
// writable by the owner only. The parent folder must exist.
bool writeArchiveFile(const QString& path, const Value& root, Error* error = nullptr);

// The root of an archive; nullopt with an error when the bytes are no valid archive or hold a class that the
// registry does not allow. A null root is a valid archive and reads back as a null Value.
std::optional<Value> unarchive(const QByteArray& data, const ClassRegistry& registry, const Limits& limits = {},
                               Error* error = nullptr);

std::optional<Value> readArchiveFile(const QString& path, const ClassRegistry& registry, const Limits& limits = {},
                                     Error* error = nullptr);

}  // namespace archive
