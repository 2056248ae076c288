/*
 * Turns a Value graph into a keyed archive held in a binary property list. Archiver walks the
 * graph depth first and gives each node a UID, which is its index in the "$objects" array.
 * ObjectEncoder gathers one Archivable's fields as key and value references, and it calls back
 * into Archiver for anything that needs its own entry. Strings, colours, class entries and
 * repeated objects are shared by UID. The first failure stops all further adds, and archivedData
 * then reports that failure instead of returning bytes.
 */
#include "platform/core/KeyedArchiver.h"

#include "platform/core/BinaryPlistWriter.h"
#include "platform/core/KeyedArchiveFormat.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace archive {
namespace {

using WriterRef = BinaryPlistWriter::Ref;

// A caller that passed nullptr gets no error details.
void setArchiveError(Error* error, int code, const QString& description) {
    if (error != nullptr) {
        *error = Error(QString::fromLatin1(kErrorDomain), code, description);
    }
}

// Copies the bit pattern of `value` out as eight little-endian bytes and returns the position just
// past them. The caller must have room for all eight.
char* writeDouble(char* out, double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian(bits, out);
    return out + sizeof bits;
}

class Archiver;

// The fields of one object, kept in the order of their first writing; a key written again keeps its place and
// takes the new value.
class ObjectEncoder final : public Encoder {
public:
    explicit ObjectEncoder(Archiver& archiver) : m_archiver(archiver) {}

    void encodeBool(const QString& key, bool value) override;
    void encodeInteger(const QString& key, qint64 value) override;
    void encodeDouble(const QString& key, double value) override;
    void encodeFloat(const QString& key, float value) override { encodeDouble(key, double(value)); }
    void encodeString(const QString& key, const QString& value) override { setReference(key, Value::string(value)); }
    void encodeData(const QString& key, const QByteArray& value) override { setReference(key, Value::data(value)); }
    // Geometry goes inline as a plain array of reals in the order shown, with no class entry: a
    // point is [x, y] and a rect is [x, y, width, height].
    void encodePoint(const QString& key, QPointF value) override { setReals(key, {value.x(), value.y()}); }
    void encodeSize(const QString& key, QSizeF value) override { setReals(key, {value.width(), value.height()}); }
    void encodeRect(const QString& key, const QRectF& value) override {
        setReals(key, {value.x(), value.y(), value.width(), value.height()});
    }
    void encodeTransform(const QString& key, const Transform& value) override {
        setReals(key, {value.a, value.b, value.c, value.d, value.tx, value.ty});
    }
    // An absent colour is written as UID 0, the "$null" entry.
    void encodeColor(const QString& key, const std::optional<Color>& value) override {
        setReference(key, value ? Value::color(*value) : Value());
    }
    void encodePath(const QString& key, const BezierPath& value) override;
    void encodeObject(const QString& key, const std::shared_ptr<const Archivable>& value) override;
    void encodeValue(const QString& key, const Value& value) override;

    // Parallel vectors, where keys[i] names values[i]. addObject pushes the "$class" pair first,
    // before the object encodes itself.
    std::vector<WriterRef> keys;
    std::vector<WriterRef> values;

private:
    void set(const QString& key, WriterRef value);
    void setReals(const QString& key, std::initializer_list<double> reals);
    void setReference(const QString& key, const Value& value);

    Archiver& m_archiver;
};

// Builds "$objects" while walking the graph. Containers and objects take their UID before their contents, so
// the root's parts follow it in the table.
class Archiver {
public:
    // UID 0 is the "$null" string, so a UID of 0 anywhere means null.
    Archiver() { m_objects.push_back(m_plist.addString(QString::fromLatin1(format::kNull))); }

    BinaryPlistWriter& plist() { return m_plist; }
    bool failed() const { return !m_failure.isEmpty(); }
    const QString& failure() const { return m_failure; }
    // Only the first reason is kept, so failure() names the earliest problem.
    void fail(const QString& reason) {
        if (m_failure.isEmpty()) {
            m_failure = reason;
        }
    }

    // The UID of `value` in "$objects" (0 for null).
    uint64_t add(const Value& value) {
        // Once a failure is recorded, every add returns 0 and writes nothing more.
        if (failed()) {
            return 0;
        }
        switch (value.kind()) {
            case Value::Kind::Null:
                return 0;
            case Value::Kind::Bool:
                return append(m_plist.addBool(value.toBool()));
            case Value::Kind::Integer:
                return append(m_plist.addInteger(value.toInteger()));
            case Value::Kind::Real:
                return append(m_plist.addReal(value.toReal()));
            case Value::Kind::String:
                return addString(value.toString());
            case Value::Kind::Data:
                return append(m_plist.addData(value.toData()));
            case Value::Kind::Array:
                return addArray(value.toArray());
            case Value::Kind::Dictionary:
                return addDictionary(value.toDictionary());
            case Value::Kind::Object:
                return addObject(value.toObject());
            case Value::Kind::Color:
                return addColor(value.toColor());
            case Value::Kind::Path:
                return addPath(value.toPath());
        }
        return 0;
    }

    uint64_t addObject(const std::shared_ptr<const Archivable>& object) {
        if (!object || failed()) {
            return 0;
        }
        // An object seen before reuses its UID, so a shared object is written once. If that object
        // is still being encoded further up the stack, its fields lead back to it in a cycle, and
        // the archive fails.
        if (auto known = m_objectIds.constFind(object.get()); known != m_objectIds.cend()) {
            if (m_inProgress.contains(object.get())) {
                fail(QStringLiteral("an object refers to itself through its fields"));
                return 0;
            }
            return *known;
        }
        // The first name in the chain is the object's class. An empty chain, an empty name or a
        // built-in name fails the whole archive.
        const QStringList chain = object->archiveClassChain();
        if (chain.isEmpty() || chain.first().isEmpty() || format::isReservedClassName(chain.first())) {
            fail(QStringLiteral("class name \"%1\" cannot be archived").arg(chain.value(0)));
            return 0;
        }
        // The depth check comes before anything is written, so an object nested too deep adds no
        // entry.
        Nesting nesting(*this);
        if (failed()) {
            return 0;
        }
        // The dictionary takes its UID before its fields are encoded. Nested objects therefore get
        // larger UIDs, and a reference back to this object while it is in progress is caught above
        // instead of looping.
        const WriterRef dictionary = m_plist.addDictionary();
        const uint64_t uid = append(dictionary);
        m_objectIds.insert(object.get(), uid);
        m_inProgress.insert(object.get());
        ObjectEncoder encoder(*this);
        encoder.keys.push_back(m_plist.addString(QString::fromLatin1(format::kClassKey)));
        encoder.values.push_back(m_plist.addUid(classEntry(chain)));
        object->encodeWithCoder(encoder);
        // Fills the dictionary reserved earlier, now that every field's reference exists.
        m_plist.setDictionary(dictionary, std::move(encoder.keys), std::move(encoder.values));
        // Removed only after encoding, so a later reference to the same object that is not a cycle
        // just reuses its UID.
        m_inProgress.remove(object.get());
        return uid;
    }

    uint64_t addString(const QString& text) {
        // Strings are shared by content: a second equal string gets the first one's UID.
        if (auto known = m_strings.constFind(text); known != m_strings.cend()) {
            return *known;
        }
        const uint64_t uid = append(m_plist.addString(text));
        m_strings.insert(text, uid);
        return uid;
    }

    uint64_t addColor(const Color& color) {
        // Drawings share a few colours: each is written once.
        const QByteArray key(reinterpret_cast<const char*>(&color), sizeof color);
        if (auto known = m_colors.constFind(key); known != m_colors.cend()) {
            return *known;
        }
        const uint64_t uid =
            builtIn(format::kColorClass, format::kRgbaKey, reals({color.red, color.green, color.blue, color.alpha}));
        m_colors.insert(key, uid);
        return uid;
    }

    uint64_t addPath(const BezierPath& path) {
        // Checked first because the write loop below walks the points by these counts and would
        // read past the array if there were fewer.
        qsizetype needed = 0;
        for (BezierPath::Element element : path.elements) {
            needed += BezierPath::pointCount(element);
        }
        if (needed != path.points.size()) {
            fail(
                QStringLiteral("a path holds %1 points for elements that take %2").arg(path.points.size()).arg(needed));
            return 0;
        }
        // Written through a pointer into a buffer of the final size: paths of freehand strokes are most of a file.
        QByteArray bytes(path.elements.size() + path.points.size() * 16, Qt::Uninitialized);
        char* out = bytes.data();
        const QPointF* point = path.points.constData();
        for (BezierPath::Element element : path.elements) {
            *out++ = char(element);
            for (int i = 0; i < BezierPath::pointCount(element); ++i, ++point) {
                out = writeDouble(out, point->x());
                out = writeDouble(out, point->y());
            }
        }
        // Paths are not shared the way colours are; every call adds a new entry.
        return builtIn(format::kPathClass, format::kElementsKey, m_plist.addData(bytes));
    }

    uint64_t addArray(const Value::Array& items) {
        Nesting nesting(*this);
        if (failed()) {
            return 0;
        }
        // The array's dictionary and its pending items array are reserved before the items, so the
        // array's UID comes before its elements' UIDs.
        const WriterRef dictionary = m_plist.addDictionary();
        const uint64_t uid = append(dictionary);
        const WriterRef references = m_plist.addPendingArray();
        std::vector<WriterRef> uids;
        uids.reserve(size_t(items.size()));
        for (const Value& item : items) {
            // Each item is stored as a UID reference; a null item becomes UID 0.
            uids.push_back(m_plist.addUid(add(item)));
        }
        m_plist.setArray(references, std::move(uids));
        m_plist.setDictionary(dictionary, {classKey(), m_plist.addString(QString::fromLatin1(format::kItemsKey))},
                              {m_plist.addUid(classEntry({QString::fromLatin1(format::kArrayClass)})), references});
        return uid;
    }

    uint64_t addDictionary(const Value::Dictionary& entries) {
        Nesting nesting(*this);
        if (failed()) {
            return 0;
        }
        const WriterRef dictionary = m_plist.addDictionary();
        const uint64_t uid = append(dictionary);
        std::vector<WriterRef> keys;
        std::vector<WriterRef> values;
        for (const auto& [key, value] : entries) {
            // Only integer and string keys are allowed; any other key fails the whole archive.
            if (key.kind() != Value::Kind::Integer && key.kind() != Value::Kind::String) {
                fail(QStringLiteral("a dictionary key is neither an integer nor a string"));
                return 0;
            }
            // Key and value are added in turn, so a newly added key's entry comes just before its
            // value's entry.
            keys.push_back(m_plist.addUid(add(key)));
            values.push_back(m_plist.addUid(add(value)));
        }
        const WriterRef keyArray = m_plist.addArray(std::move(keys));
        const WriterRef valueArray = m_plist.addArray(std::move(values));
        m_plist.setDictionary(
            dictionary,
            {classKey(), m_plist.addString(QString::fromLatin1(format::kKeysKey)),
             m_plist.addString(QString::fromLatin1(format::kValuesKey))},
            {m_plist.addUid(classEntry({QString::fromLatin1(format::kDictionaryClass)})), keyArray, valueArray});
        return uid;
    }

    // An inline array of reals, with no UID of its own.
    WriterRef reals(std::initializer_list<double> values) {
        std::vector<WriterRef> items;
        items.reserve(values.size());
        for (double value : values) {
            items.push_back(m_plist.addReal(value));
        }
        return m_plist.addArray(std::move(items));
    }

    // Moves m_objects out, so it can run only once, after add(). The top dictionary holds the
    // archiver name, the version, "$top" as {"root": UID} and the "$objects" array.
    QByteArray serialize(uint64_t rootUid) {
        const WriterRef objects = m_plist.addArray(std::move(m_objects));
        const WriterRef topEntry = m_plist.addDictionary();
        m_plist.setDictionary(topEntry, {m_plist.addString(QString::fromLatin1(format::kRootKey))},
                              {m_plist.addUid(rootUid)});
        const WriterRef top = m_plist.addDictionary();
        m_plist.setDictionary(top,
                              {m_plist.addString(QString::fromLatin1(format::kArchiverKey)),
                               m_plist.addString(QString::fromLatin1(format::kVersionKey)),
                               m_plist.addString(QString::fromLatin1(format::kTopKey)),
                               m_plist.addString(QString::fromLatin1(format::kObjectsKey))},
                              {m_plist.addString(QString::fromLatin1(format::kArchiverName)),
                               m_plist.addInteger(format::kVersion), topEntry, objects});
        return m_plist.serialize(top);
    }

private:
    // Keeps what is written readable: the reader refuses deeper nesting with the same default limit.
    class Nesting {
    public:
        // Depth counts nested objects, arrays and dictionaries. The count rises even when the
        // check fails and the destructor always lowers it, so the depth is back to its old level
        // when a call unwinds.
        explicit Nesting(Archiver& archiver) : m_archiver(archiver) {
            if (++m_archiver.m_depth > Limits{}.maxDepth) {
                m_archiver.fail(QStringLiteral("nesting deeper than %1").arg(Limits{}.maxDepth));
            }
        }
        ~Nesting() { --m_archiver.m_depth; }
        Q_DISABLE_COPY_MOVE(Nesting)

    private:
        Archiver& m_archiver;
    };

    // Returns the new entry's index, which is its UID.
    uint64_t append(WriterRef node) {
        m_objects.push_back(node);
        return uint64_t(m_objects.size() - 1);
    }

    WriterRef classKey() { return m_plist.addString(QString::fromLatin1(format::kClassKey)); }

    // A built-in value's object: its class and one field.
    uint64_t builtIn(const char* className, const char* key, WriterRef value) {
        const WriterRef dictionary = m_plist.addDictionary();
        m_plist.setDictionary(dictionary, {classKey(), m_plist.addString(QString::fromLatin1(key))},
                              {m_plist.addUid(classEntry({QString::fromLatin1(className)})), value});
        return append(dictionary);
    }

    // One entry per distinct chain, keyed by its names joined with newlines: {"$classname": first
    // name, "$classes": [all names]}. For example, the chain ["A", "B"] is keyed "A\nB".
    uint64_t classEntry(const QStringList& chain) {
        const QString key = chain.join(QLatin1Char('\n'));
        if (auto known = m_classes.constFind(key); known != m_classes.cend()) {
            return *known;
        }
        std::vector<WriterRef> names;
        for (const QString& name : chain) {
            names.push_back(m_plist.addString(name));
        }
        const WriterRef entry = m_plist.addDictionary();
        m_plist.setDictionary(entry,
                              {m_plist.addString(QString::fromLatin1(format::kClassNameKey)),
                               m_plist.addString(QString::fromLatin1(format::kClassesKey))},
                              {m_plist.addString(chain.first()), m_plist.addArray(std::move(names))});
        const uint64_t uid = append(entry);
        m_classes.insert(key, uid);
        return uid;
    }

    BinaryPlistWriter m_plist;
    std::vector<WriterRef> m_objects;  // "$objects": the UID is the index
    int m_depth = 0;
    // Objects are told apart by address, so two equal objects at different addresses are written
    // twice.
    QHash<const Archivable*, uint64_t> m_objectIds;
    // Objects whose encodeWithCoder is still running; meeting one of them again means a cycle.
    QSet<const Archivable*> m_inProgress;
    QHash<QString, uint64_t> m_strings;
    QHash<QByteArray, uint64_t> m_colors;
    QHash<QString, uint64_t> m_classes;
    QString m_failure;
};

// Relies on addString giving the same Ref for the same text, so a key written again is found here
// and takes the new value in its first place.
void ObjectEncoder::set(const QString& key, WriterRef value) {
    const WriterRef keyRef = m_archiver.plist().addString(key);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == keyRef) {
            values[i] = value;
            return;
        }
    }
    keys.push_back(keyRef);
    values.push_back(value);
}

void ObjectEncoder::setReals(const QString& key, std::initializer_list<double> reals) {
    set(key, m_archiver.reals(reals));
}

// Values that need their own "$objects" entry are stored as a UID reference; null stores UID 0.
void ObjectEncoder::setReference(const QString& key, const Value& value) {
    const uint64_t uid = m_archiver.add(value);
    set(key, m_archiver.plist().addUid(uid));
}

void ObjectEncoder::encodeBool(const QString& key, bool value) {
    set(key, m_archiver.plist().addBool(value));
}

void ObjectEncoder::encodeInteger(const QString& key, qint64 value) {
    set(key, m_archiver.plist().addInteger(value));
}

void ObjectEncoder::encodeDouble(const QString& key, double value) {
    set(key, m_archiver.plist().addReal(value));
}

void ObjectEncoder::encodePath(const QString& key, const BezierPath& value) {
    set(key, m_archiver.plist().addUid(m_archiver.addPath(value)));
}

void ObjectEncoder::encodeObject(const QString& key, const std::shared_ptr<const Archivable>& value) {
    const uint64_t uid = m_archiver.addObject(value);
    set(key, m_archiver.plist().addUid(uid));
}

// Scalars are stored inline, as their typed encoders would store them; every other kind, null
// included, becomes a reference.
void ObjectEncoder::encodeValue(const QString& key, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool:
            encodeBool(key, value.toBool());
            break;
        case Value::Kind::Integer:
            encodeInteger(key, value.toInteger());
            break;
        case Value::Kind::Real:
            encodeDouble(key, value.toReal());
            break;
        default:
            setReference(key, value);
    }
}

}  // namespace

// Refuses an empty name, a built-in name or an empty factory by returning false.
bool ClassRegistry::add(const QString& className, Factory factory) {
    if (className.isEmpty() || format::isReservedClassName(className) || !factory) {
        return false;
    }
    m_factories.insert(className, std::move(factory));
    return true;
}

// Returns a pointer into the registry, or nullptr for an unknown name.
const ClassRegistry::Factory* ClassRegistry::factory(const QString& className) const {
    auto found = m_factories.constFind(className);
    return found == m_factories.cend() ? nullptr : &*found;
}

QByteArray archivedData(const Value& root, Error* error) {
    Archiver archiver;
    // A failed add still returns a UID (0), so failure is checked on the archiver and not on the
    // return value.
    const uint64_t rootUid = archiver.add(root);
    if (archiver.failed()) {
        setArchiveError(error, kErrorUnencodable, archiver.failure());
        return {};
    }
    return archiver.serialize(rootUid);
}

bool writeArchiveFile(const QString& path, const Value& root, Error* error) {
    const QByteArray bytes = archivedData(root, error);
    // An empty result means archivedData failed, and it has already filled `error`.
    if (bytes.isEmpty()) {
        return false;
    }
    // QSaveFile replaces `path` only on commit(), so a failed step leaves any old file in place.
    // The owner-only permissions are set before any bytes are written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        // Every failing step is reported with the file's errorString, prefixed by the path.
        setArchiveError(error, kErrorWriteFailed, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace archive
