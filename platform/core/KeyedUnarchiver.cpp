/*
 * Turns the bytes of a keyed archive back into a Value tree. unarchive bounds the input, has
 * BinaryPlistReader parse it, and uses findLayout to locate the root UID and the "$objects" array;
 * an Unarchiver then resolves UIDs one by one from the root. Unarchiver::decode keeps a state per
 * UID (unread, decoding, done), so each entry is built once and shared, and a UID met while it is
 * still decoding is reported as a cycle. Registered classes are built by their factory through an
 * ObjectDecoder, which reads one object's dictionary and sends its UID fields back into the same
 * Unarchiver one level deeper. Only the first failure recorded on the Unarchiver is kept, and the
 * decoding steps check it and return a null Value once it is set.
 */
#include "platform/core/BinaryPlistReader.h"
#include "platform/core/KeyedArchiveFormat.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/ReadFile.h"

#include <QHash>
#include <QtEndian>

#include <cstring>
#include <vector>

// Reading trusts nothing in the file. BinaryPlistReader checks the binary structure (offsets, lengths and
// references inside the buffer) and bounds the property list's depth and expanded size before anything is read;
// its object table is used as it stands, so an object shared in the file is read once. Everything above it is
// checked here: the archive's own layout, every UID against the object table, the kind of every value against
// what its reader asks for, and the nesting depth. Objects are decoded once and shared; an object met again while
// it is still being decoded is a cycle and fails the read.
namespace archive {
namespace {

using Kind = BinaryPlistReader::Kind;
using Ref = BinaryPlistReader::Ref;

// The property list below a keyed archive is shallow (top, "$objects", an object, a field, a number); the deeper
// nesting of an object graph goes through UIDs, bounded by Limits::maxDepth.
constexpr int kMaxPlistDepth = 32;

// The first error of a read; code 0 means nothing has failed, so failed() tests the code alone.
struct Failure {
    int code = 0;
    QString reason;
};

// Accepts either numeric kind, so a number written as an integer reads as a double; an integer
// beyond 2^53 in magnitude is rounded by the conversion. For any other kind it returns false and
// leaves *value untouched.
bool readNumber(const BinaryPlistReader& plist, Ref ref, double* value) {
    switch (plist.kind(ref)) {
        case Kind::Real:
            *value = plist.real(ref);
            return true;
        case Kind::Integer:
            *value = double(plist.integer(ref));
            return true;
        default:
            return false;
    }
}

// Reads eight little-endian bytes as the bit pattern of an IEEE 754 binary64 number, the encoding
// of path points; memcpy moves the bits without a type-punning cast. The caller must guarantee
// eight readable bytes.
double readDouble(const char* bytes) {
    const quint64 bits = qFromLittleEndian<quint64>(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

class Unarchiver;

// The Decoder handed to a class factory. It reads fields straight out of one object's dictionary
// in the property list and records every failure on the shared Unarchiver, so failed() reflects
// the whole read, not only this object. m_depth is the nesting level given to the values its UID
// fields refer to.
class ObjectDecoder final : public Decoder {
public:
    ObjectDecoder(Unarchiver& unarchiver, const BinaryPlistReader& plist, Ref dictionary, QString className, int depth)
        : m_unarchiver(unarchiver),
          m_plist(plist),
          m_dictionary(dictionary),
          m_className(std::move(className)),
          m_depth(depth) {}

    QString className() const override { return m_className; }
    // Goes through field(), so reserved keys such as "$class" are never reported as present.
    bool contains(const QString& key) const override { return field(key).has_value(); }
    // Keys come in the order the reader holds the dictionary; those starting with '$' belong to
    // the archive format and are skipped.
    QStringList keys() const override {
        QStringList result;
        for (uint64_t i = 0; i < m_plist.count(m_dictionary); ++i) {
            const QString name = m_plist.string(m_plist.key(m_dictionary, i));
            if (!name.startsWith(QLatin1Char('$'))) {
                result.append(name);
            }
        }
        return result;
    }
    bool failed() const override;
    void fail(const QString& reason) override;

    // A missing key, an earlier failure and a value of another kind all answer false; only the
    // last records a failure.
    bool decodeBool(const QString& key) override {
        const std::optional<Ref> ref = typedField(key, Kind::Bool);
        return ref && m_plist.boolValue(*ref);
    }
    qint64 decodeInteger(const QString& key) override {
        const std::optional<Ref> ref = typedField(key, Kind::Integer);
        return ref ? m_plist.integer(*ref) : 0;
    }
    // An earlier failure, whether from this field or any other, turns the answer into 0, so a
    // factory keeps seeing zero values after the read has failed.
    double decodeDouble(const QString& key) override {
        const std::optional<Ref> ref = field(key);
        double value = 0;
        if (ref && !readNumber(m_plist, *ref, &value)) {
            wrongKind(key);
        }
        return failed() ? 0 : value;
    }
    // Accepts only a double that survives the round trip through float: 0.5 passes, while 0.1
    // fails because double(float(0.1)) differs from it. NaN passes, since value == value is false
    // only for NaN, and infinities narrow to themselves.
    float decodeFloat(const QString& key) override {
        const double value = decodeDouble(key);
        const float narrowed = float(value);
        if (double(narrowed) != value && value == value) {
            wrongKind(key);
            return 0;
        }
        return narrowed;
    }
    // Strings and data are stored by UID, so both go through reference(), which answers a null
    // Value for a missing or null field.
    QString decodeString(const QString& key) override { return reference(key, Value::Kind::String).toString(); }
    QByteArray decodeData(const QString& key) override { return reference(key, Value::Kind::Data).toData(); }
    // Geometry is stored in place as an array of exactly two, four or six numbers; a missing
    // field, an earlier failure or any mismatch answers a default-constructed value, and a
    // mismatch also fails the read.
    QPointF decodePoint(const QString& key) override {
        double v[2] = {};
        return reals(key, v, 2) ? QPointF(v[0], v[1]) : QPointF();
    }
    QSizeF decodeSize(const QString& key) override {
        double v[2] = {};
        return reals(key, v, 2) ? QSizeF(v[0], v[1]) : QSizeF();
    }
    QRectF decodeRect(const QString& key) override {
        double v[4] = {};
        return reals(key, v, 4) ? QRectF(v[0], v[1], v[2], v[3]) : QRectF();
    }
    Transform decodeTransform(const QString& key) override {
        double v[6] = {};
        return reals(key, v, 6) ? Transform{v[0], v[1], v[2], v[3], v[4], v[5]} : Transform{};
    }
    // reference() has already failed on a non-colour value, so only a missing or null field
    // reaches nullopt here.
    std::optional<Color> decodeColor(const QString& key) override {
        const Value value = reference(key, Value::Kind::Color);
        return value.kind() == Value::Kind::Color ? std::optional<Color>(value.toColor()) : std::nullopt;
    }
    BezierPath decodePath(const QString& key) override { return reference(key, Value::Kind::Path).toPath(); }
    // The Value cached for that UID is returned, so two fields naming the same UID give the same
    // shared instance.
    std::shared_ptr<Archivable> decodeObject(const QString& key) override {
        return reference(key, Value::Kind::Object).toObject();
    }
    Value decodeValue(const QString& key) override;

private:
    // Keys starting with '$' are the archive's own (such as "$class"), so every decode call treats
    // them as missing.
    std::optional<Ref> field(const QString& key) const {
        if (key.startsWith(QLatin1Char('$'))) {
            return std::nullopt;
        }
        return m_plist.find(m_dictionary, key);
    }
    // Returns nullopt both for a missing field and for a failure; callers tell the two apart
    // through failed(). Once the read has failed, kinds are no longer checked.
    std::optional<Ref> typedField(const QString& key, Kind kind) {
        const std::optional<Ref> ref = field(key);
        if (!ref || failed()) {
            return std::nullopt;
        }
        if (m_plist.kind(*ref) != kind) {
            wrongKind(key);
            return std::nullopt;
        }
        return ref;
    }
    // Fills `values` with exactly `count` numbers from an in-place array; an array of another
    // length, such as three items where a point needs two, is a wrong kind. On false the buffer
    // may be partly filled, so callers fall back to a default value.
    bool reals(const QString& key, double* values, uint64_t count) {
        const std::optional<Ref> ref = typedField(key, Kind::Array);
        if (!ref) {
            return false;
        }
        if (m_plist.count(*ref) != count) {
            wrongKind(key);
            return false;
        }
        for (uint64_t i = 0; i < count; ++i) {
            if (!readNumber(m_plist, m_plist.item(*ref, i), &values[i])) {
                wrongKind(key);
                return false;
            }
        }
        return true;
    }
    // A field stored by UID; null when missing or null, a failure when it holds another kind than `kind`.
    Value reference(const QString& key, Value::Kind kind);
    void wrongKind(const QString& key);

    Unarchiver& m_unarchiver;
    const BinaryPlistReader& m_plist;
    // The object's dictionary in the property list; fields are looked up in it on each call, not
    // copied.
    Ref m_dictionary;
    QString m_className;
    int m_depth;
};

// Resolves UIDs into Values for one read. It holds the Refs of the "$objects" entries and one
// Entry per UID, both indexed by UID, plus the first Failure. The ObjectDecoders of nested objects
// call back into it, so decode runs re-entrantly while outer entries are still Decoding.
class Unarchiver {
public:
    Unarchiver(const BinaryPlistReader& plist, std::vector<Ref> objects, const ClassRegistry& registry,
               const Limits& limits)
        : m_plist(plist),
          m_objects(std::move(objects)),
          m_registry(registry),
          m_limits(limits),
          m_state(m_objects.size()) {}

    bool failed() const { return m_failure.code != 0; }
    const Failure& failure() const { return m_failure; }
    // Only the first failure is kept, so the reported reason is the cause and not a consequence of
    // it, such as a wrong kind deep inside an array rather than the array giving up.
    void fail(int code, const QString& reason) {
        if (m_failure.code == 0) {
            m_failure = {code, reason};
        }
    }

    // The value that a UID refers to; anything but a UID where one must stand fails the read.
    Value decodeUid(Ref ref, int depth) {
        // Every reference in the archive, the root included, must be a property-list UID; a plain
        // integer in its place is refused.
        if (m_plist.kind(ref) != Kind::Uid) {
            fail(kErrorWrongKind, QStringLiteral("a reference is no UID"));
            return {};
        }
        return decode(m_plist.uid(ref), depth);
    }

    Value decode(uint64_t uid, int depth) {
        // UID 0 is the "$null" entry and answers a null Value without touching any state.
        if (failed() || uid == 0) {
            return {};
        }
        if (uid >= m_objects.size()) {
            fail(kErrorBadReference,
                 QStringLiteral("UID %1 lies outside the %2 objects").arg(uid).arg(m_objects.size()));
            return {};
        }
        Entry& entry = m_state[uid];
        // A finished entry is answered from the cache before the depth test, so a shared object
        // met again deeper in the graph does not fail for depth.
        if (entry.state == State::Done) {
            return entry.value;
        }
        // Decoding means the entry lies on the current path of recursion: an Array whose items
        // include its own UID ends here.
        if (entry.state == State::Decoding) {
            fail(kErrorBadReference, QStringLiteral("UID %1 refers back to itself").arg(uid));
            return {};
        }
        if (depth > m_limits.maxDepth) {
            fail(kErrorTooDeep, QStringLiteral("nesting deeper than %1").arg(m_limits.maxDepth));
            return {};
        }
        entry.state = State::Decoding;
        Value value = decodeNode(m_objects[uid], depth);
        // The reference may have moved: nothing is added to m_state, so `entry` stays valid.
        entry.value = failed() ? Value() : value;
        // The entry is marked Done even on failure, holding null, so it is never decoded twice.
        entry.state = State::Done;
        return entry.value;
    }

private:
    enum class State : quint8 { Unread, Decoding, Done };
    struct Entry {
        State state = State::Unread;
        Value value;
    };

    // Scalars in "$objects" become Values directly and a dictionary is an object; a bare array,
    // UID or any other kind is refused, because arrays of values go through the built-in "Array"
    // class.
    Value decodeNode(Ref ref, int depth) {
        switch (m_plist.kind(ref)) {
            case Kind::Bool:
                return Value::boolean(m_plist.boolValue(ref));
            case Kind::Integer:
                return Value::integer(m_plist.integer(ref));
            case Kind::Real:
                return Value::real(m_plist.real(ref));
            case Kind::String:
                return Value::string(m_plist.string(ref));
            case Kind::Data:
                return Value::data(m_plist.data(ref).toByteArray());
            case Kind::Dictionary:
                return decodeObjectNode(ref, depth);
            default:
                fail(kErrorWrongKind, QStringLiteral("an entry of \"$objects\" is neither a value nor an object"));
                return {};
        }
    }

    // Answers nullopt both when the key is missing and when its value has another kind; the caller
    // decides which error that is.
    std::optional<Ref> fieldOf(Ref dictionary, const char* key, Kind kind) const {
        return fieldOf(dictionary, QString::fromLatin1(key), kind);
    }
    std::optional<Ref> fieldOf(Ref dictionary, const QString& key, Kind kind) const {
        const std::optional<Ref> ref = m_plist.find(dictionary, key);
        return ref && m_plist.kind(*ref) == kind ? ref : std::nullopt;
    }

    // Built-in names are tested before the registry, so a registered factory is never used for
    // them; any other class needs a factory, which makes the registry the allow-list of the read.
    // The factory's result is dropped if anything failed meanwhile, including a fail() it called
    // itself.
    Value decodeObjectNode(Ref ref, int depth) {
        const std::optional<Ref> classReference = fieldOf(ref, m_classKey, Kind::Uid);
        if (!classReference) {
            fail(kErrorMalformed, QStringLiteral("an object has no \"$class\""));
            return {};
        }
        const QString className = classNameAt(m_plist.uid(*classReference));
        if (failed()) {
            return {};
        }
        if (className == QLatin1String(format::kArrayClass)) {
            return decodeArray(ref, depth);
        }
        if (className == QLatin1String(format::kDictionaryClass)) {
            return decodeDictionary(ref, depth);
        }
        if (className == QLatin1String(format::kColorClass)) {
            return decodeColor(ref);
        }
        if (className == QLatin1String(format::kPathClass)) {
            return decodePath(ref);
        }
        const ClassRegistry::Factory* factory = m_registry.factory(className);
        if (factory == nullptr) {
            fail(kErrorUnknownClass, QStringLiteral("class \"%1\" is not allowed here").arg(className));
            return {};
        }
        // The decoder sits one level deeper than this object, so the values of its fields count
        // toward Limits::maxDepth.
        ObjectDecoder decoder(*this, m_plist, ref, className, depth + 1);
        std::shared_ptr<Archivable> object = (*factory)(decoder);
        if (failed()) {
            return {};
        }
        // A factory that returns null without calling fail() still fails the read, so a UID naming
        // a registered class always yields an object.
        if (!object) {
            fail(kErrorInvalidValue, QStringLiteral("class \"%1\" made no object").arg(className));
            return {};
        }
        return Value::object(std::move(object));
    }

    // The class entry's name; its chain must be a list of names that starts with it.
    QString classNameAt(uint64_t uid) {
        // UID 0 is the "$null" entry and cannot be a class entry.
        if (uid == 0 || uid >= m_objects.size()) {
            fail(kErrorBadReference, QStringLiteral("class UID %1 lies outside the objects").arg(uid));
            return {};
        }
        // Every object names its class entry, and a file has only a few of them: each is checked and read once.
        if (const auto known = m_classNames.constFind(uid); known != m_classNames.cend()) {
            return *known;
        }
        const Ref entry = m_objects[uid];
        const std::optional<Ref> name = fieldOf(entry, format::kClassNameKey, Kind::String);
        const std::optional<Ref> chain = fieldOf(entry, format::kClassesKey, Kind::Array);
        // Only the first name of "$classes" is checked; the base names after it are not read.
        if (!name || !chain || m_plist.count(*chain) == 0) {
            fail(kErrorMalformed, QStringLiteral("class entry %1 is malformed").arg(uid));
            return {};
        }
        const QString className = m_plist.string(*name);
        const Ref first = m_plist.item(*chain, 0);
        if (m_plist.kind(first) != Kind::String || m_plist.string(first) != className) {
            fail(kErrorMalformed, QStringLiteral("class entry %1 names another class first").arg(uid));
            return {};
        }
        m_classNames.insert(uid, className);
        return className;
    }

    // Unlike fieldOf, a missing or mistyped field fails the read, because each built-in class has
    // fixed fields.
    std::optional<Ref> builtInField(Ref ref, const char* key, Kind kind) {
        const std::optional<Ref> value = fieldOf(ref, key, kind);
        if (!value) {
            fail(kErrorWrongKind, QStringLiteral("\"%1\" of a built-in value is missing or of another kind")
                                      .arg(QString::fromLatin1(key)));
        }
        return value;
    }

    // Each item is a UID resolved one level deeper; the loop stops at the first failure, so
    // nothing more is decoded after it.
    Value decodeArray(Ref ref, int depth) {
        const std::optional<Ref> items = builtInField(ref, format::kItemsKey, Kind::Array);
        if (!items) {
            return {};
        }
        Value::Array values;
        // The count comes from the reader, which has already bounded the property list's expanded
        // size.
        values.reserve(qsizetype(m_plist.count(*items)));
        for (uint64_t i = 0; i < m_plist.count(*items); ++i) {
            values.append(decodeUid(m_plist.item(*items, i), depth + 1));
            if (failed()) {
                return {};
            }
        }
        return Value::array(std::move(values));
    }

    // Keys and values are parallel arrays of UIDs: entry i pairs keys[i] with values[i], and the
    // pairs keep the order of the arrays. Equal keys are appended as they stand, not merged.
    Value decodeDictionary(Ref ref, int depth) {
        const std::optional<Ref> keys = builtInField(ref, format::kKeysKey, Kind::Array);
        // The values array is looked up only when keys was found, so a missing keys array reports
        // its own failure and the single test on values covers both.
        const std::optional<Ref> values = keys ? builtInField(ref, format::kValuesKey, Kind::Array) : std::nullopt;
        if (!values) {
            return {};
        }
        const uint64_t count = m_plist.count(*keys);
        if (count != m_plist.count(*values)) {
            fail(kErrorMalformed,
                 QStringLiteral("a dictionary has %1 keys for %2 values").arg(count).arg(m_plist.count(*values)));
            return {};
        }
        Value::Dictionary entries;
        entries.reserve(qsizetype(count));
        for (uint64_t i = 0; i < count; ++i) {
            Value key = decodeUid(m_plist.item(*keys, i), depth + 1);
            // A key of another kind records a failure, but its value is still decoded; the
            // failed() test after it then ends the loop.
            if (!failed() && key.kind() != Value::Kind::Integer && key.kind() != Value::Kind::String) {
                fail(kErrorWrongKind, QStringLiteral("a dictionary key is neither an integer nor a string"));
            }
            Value value = decodeUid(m_plist.item(*values, i), depth + 1);
            if (failed()) {
                return {};
            }
            entries.append({std::move(key), std::move(value)});
        }
        return Value::dictionary(std::move(entries));
    }

    // Four numbers in place, red, green, blue and alpha; integers are accepted like reals, and the
    // components are not range-checked here.
    Value decodeColor(Ref ref) {
        const std::optional<Ref> rgba = builtInField(ref, format::kRgbaKey, Kind::Array);
        if (!rgba) {
            return {};
        }
        double components[4] = {};
        bool numbers = m_plist.count(*rgba) == 4;
        // The loop stops at the first item that is not a number.
        for (uint64_t i = 0; numbers && i < 4; ++i) {
            numbers = readNumber(m_plist, m_plist.item(*rgba, i), &components[i]);
        }
        if (!numbers) {
            fail(kErrorWrongKind, QStringLiteral("a colour is not four numbers"));
            return {};
        }
        return Value::color({components[0], components[1], components[2], components[3]});
    }

    Value decodePath(Ref ref) {
        const std::optional<Ref> elements = builtInField(ref, format::kElementsKey, Kind::Data);
        if (!elements) {
            return {};
        }
        const QByteArrayView view = m_plist.data(*elements);
        const char* bytes = view.data();
        const auto length = uint64_t(view.size());
        // A first walk over the element bytes checks them and counts, so that the lists are made at their size
        // and filled through pointers: appending point by point was a large part of reading a drawing file.
        qsizetype elementCount = 0;
        qsizetype pointCount = 0;
        uint64_t offset = 0;
        // Each record is one element byte followed by 16 bytes per point, as the format gives
        // them: a move followed by a line takes 1 + 16 + 1 + 16 = 34 bytes.
        while (offset < length) {
            const auto kind = BezierPath::Element(quint8(bytes[offset]));
            if (kind != BezierPath::Element::MoveTo && kind != BezierPath::Element::LineTo &&
                kind != BezierPath::Element::CubicTo && kind != BezierPath::Element::Close) {
                fail(kErrorMalformed, QStringLiteral("a path holds an unknown element at byte %1").arg(offset));
                return {};
            }
            ++offset;
            const int count = BezierPath::pointCount(kind);
            // The test uses the remaining length, which cannot underflow because offset is at most
            // length here; a cubic cut off after 40 of its 48 point bytes is refused.
            if (length - offset < uint64_t(count) * 16) {
                fail(kErrorMalformed, QStringLiteral("a path ends inside an element"));
                return {};
            }
            ++elementCount;
            pointCount += count;
            offset += uint64_t(count) * 16;
        }
        BezierPath path;
        path.elements.resize(elementCount);
        path.points.resize(pointCount);
        BezierPath::Element* element = path.elements.data();
        QPointF* point = path.points.data();
        // This walk needs no checks: the first one has proved every element byte and length, so
        // the element and point pointers stop exactly at the counts it found.
        for (offset = 0; offset < length;) {
            const auto kind = BezierPath::Element(quint8(bytes[offset++]));
            *element++ = kind;
            for (int i = 0; i < BezierPath::pointCount(kind); ++i, offset += 16) {
                *point++ = QPointF(readDouble(bytes + offset), readDouble(bytes + offset + 8));
            }
        }
        return Value::path(std::move(path));
    }

    const BinaryPlistReader& m_plist;
    // The Refs of the "$objects" entries, indexed by UID; entry 0 is never decoded.
    std::vector<Ref> m_objects;
    const ClassRegistry& m_registry;
    Limits m_limits;
    std::vector<Entry> m_state;
    QHash<uint64_t, QString> m_classNames;  // class entries read so far, by UID
    // Built once, since every object dictionary is searched for "$class".
    const QString m_classKey = QString::fromLatin1(format::kClassKey);
    Failure m_failure;
};

// These members are defined here because they need the complete Unarchiver type.
bool ObjectDecoder::failed() const {
    return m_unarchiver.failed();
}

void ObjectDecoder::fail(const QString& reason) {
    // The reason is prefixed with the class name, giving for example "Stroke: negative line
    // width", and reported as kErrorInvalidValue.
    m_unarchiver.fail(kErrorInvalidValue, QStringLiteral("%1: %2").arg(m_className, reason));
}

void ObjectDecoder::wrongKind(const QString& key) {
    m_unarchiver.fail(kErrorWrongKind,
                      QStringLiteral("%1: \"%2\" holds a value of another kind").arg(m_className, key));
}

Value ObjectDecoder::reference(const QString& key, Value::Kind kind) {
    const std::optional<Ref> ref = field(key);
    if (!ref || failed()) {
        return {};
    }
    // Decoded at this object's depth, which is already one more than the object's own, and then
    // checked against the kind the caller asked for; a stored null passes as null.
    Value value = m_unarchiver.decodeUid(*ref, m_depth);
    if (failed()) {
        return {};
    }
    if (!value.isNull() && value.kind() != kind) {
        wrongKind(key);
        return {};
    }
    return value;
}

// Booleans and numbers are stored in place and go to their own readers; anything else must be a
// UID, whose Value is answered whatever its kind. An in-place array, such as a geometry field, is
// a wrong kind here.
Value ObjectDecoder::decodeValue(const QString& key) {
    const std::optional<Ref> ref = field(key);
    if (!ref || failed()) {
        return {};
    }
    switch (m_plist.kind(*ref)) {
        case Kind::Bool:
            return Value::boolean(decodeBool(key));
        case Kind::Integer:
            return Value::integer(decodeInteger(key));
        case Kind::Real:
            return Value::real(decodeDouble(key));
        case Kind::Uid: {
            Value value = m_unarchiver.decodeUid(*ref, m_depth);
            return failed() ? Value() : value;
        }
        default:
            wrongKind(key);
            return {};
    }
}

// The error pointer is optional on every public call; nothing is written when it is null.
void setUnarchiveError(Error* error, int code, const QString& description) {
    if (error != nullptr) {
        *error = Error(QString::fromLatin1(kErrorDomain), code, description);
    }
}

// The two places an archive's top level points to; filled only when the top level has this format's layout.
struct ArchiveLayout {
    Ref root = 0;
    Ref objects = 0;
};

// Checks the top level in turn: "$archiver" must equal this archiver's name, "$version" must match
// exactly, "$top" must hold a UID under "root", and "$objects" must be an array. Any missing key
// or value of another kind returns false, so the caller reports the bytes as malformed rather than
// reading part of them.
bool findLayout(const BinaryPlistReader& plist, ArchiveLayout* layout) {
    const auto field = [&plist](Ref dictionary, const char* key, Kind kind) -> std::optional<Ref> {
        const std::optional<Ref> ref = plist.find(dictionary, QString::fromLatin1(key));
        return ref && plist.kind(*ref) == kind ? ref : std::nullopt;
    };
    const Ref top = plist.top();
    const std::optional<Ref> archiver = field(top, format::kArchiverKey, Kind::String);
    if (!archiver || !plist.stringEquals(*archiver, QString::fromLatin1(format::kArchiverName))) {
        return false;
    }
    const std::optional<Ref> version = field(top, format::kVersionKey, Kind::Integer);
    if (!version || plist.integer(*version) != format::kVersion) {
        return false;
    }
    const std::optional<Ref> topEntry = field(top, format::kTopKey, Kind::Dictionary);
    if (!topEntry) {
        return false;
    }
    const std::optional<Ref> root = field(*topEntry, format::kRootKey, Kind::Uid);
    const std::optional<Ref> objects = field(top, format::kObjectsKey, Kind::Array);
    if (!root || !objects) {
        return false;
    }
    layout->root = *root;
    layout->objects = *objects;
    return true;
}

}  // namespace

std::optional<Value> unarchive(const QByteArray& data, const ClassRegistry& registry, const Limits& limits,
                               Error* error) {
    // The size test runs before parsing, so maxBytes bounds archives passed in memory as well as
    // those read from files.
    if (data.size() > limits.maxBytes) {
        setUnarchiveError(error, kErrorUnreadable, QStringLiteral("%1 bytes exceed the limit").arg(data.size()));
        return std::nullopt;
    }
    // Only the binary form: it is what the archiver writes. Our writer shares nothing but equal strings, so the
    // property list spells out about one value per reference, and a reference takes at least a byte; the bound
    // leaves room for writers that share more and refuses files built to expand.
    BinaryPlistReader::Limits plistLimits;
    plistLimits.maxDepth = kMaxPlistDepth;
    // For example, a 1000-byte archive may expand to at most 16 × 1000 + 1024 = 17024 values; the
    // constant lets very small archives through.
    plistLimits.maxExpandedValues = uint64_t(16 * data.size() + 1024);
    QString problem;
    const std::optional<BinaryPlistReader> plist = BinaryPlistReader::read(data, plistLimits, &problem);
    if (!plist) {
        setUnarchiveError(error, kErrorMalformed,
                          QStringLiteral("not a binary property list within bounds: %1").arg(problem));
        return std::nullopt;
    }
    ArchiveLayout layout;
    if (!findLayout(*plist, &layout)) {
        setUnarchiveError(error, kErrorMalformed, QStringLiteral("not a keyed archive of this format"));
        return std::nullopt;
    }
    // Copies the Refs of "$objects" so that UID n indexes entries[n] directly.
    std::vector<Ref> entries;
    entries.reserve(size_t(plist->count(layout.objects)));
    for (uint64_t i = 0; i < plist->count(layout.objects); ++i) {
        entries.push_back(plist->item(layout.objects, i));
    }
    Unarchiver unarchiver(*plist, std::move(entries), registry, limits);
    // The root starts at depth 0; a root UID of 0 answers a null Value and the read succeeds.
    Value value = unarchiver.decodeUid(layout.root, 0);
    if (unarchiver.failed()) {
        setUnarchiveError(error, unarchiver.failure().code, unarchiver.failure().reason);
        return std::nullopt;
    }
    return value;
}

std::optional<Value> readArchiveFile(const QString& path, const ClassRegistry& registry, const Limits& limits,
                                     Error* error) {
    // The file is read under the same byte limit, and unarchive tests the size again on the bytes
    // it gets.
    core::ReadFileResult read = core::readWholeFile(path, limits.maxBytes);
    switch (read.status) {
        case core::ReadFileStatus::Ok:
            return unarchive(read.data, registry, limits, error);
        case core::ReadFileStatus::NotFound:
            setUnarchiveError(error, kErrorNotFound, QStringLiteral("%1 does not exist").arg(path));
            return std::nullopt;
        case core::ReadFileStatus::TooLarge:
            setUnarchiveError(error, kErrorUnreadable,
                              QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maxBytes));
            return std::nullopt;
        case core::ReadFileStatus::Unreadable:
            setUnarchiveError(error, kErrorUnreadable, QStringLiteral("%1: %2").arg(path, read.errorString));
            return std::nullopt;
    }
    // Reached only for a status outside the values handled above.
    return std::nullopt;
}

}  // namespace archive
