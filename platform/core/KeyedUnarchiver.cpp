#include "platform/core/KeyedArchiveFormat.h"
#include "platform/core/KeyedArchiver.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

// Reading trusts nothing in the file. libplist checks the binary structure (offsets, lengths and references
// inside the buffer); everything above it is checked here: the archive's own layout, every UID against the
// object table, the kind of every value against what its reader asks for, and the nesting depth. Objects are
// decoded once and shared; an object met again while it is still being decoded is a cycle and fails the read.
namespace archive {
namespace {

using format::Node;

constexpr char kBinaryMagic[] = "bplist00";

struct Failure {
    int code = 0;
    QString reason;
};

QString nodeString(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text != nullptr ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

std::vector<plist_t> arrayItems(plist_t array) {
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(array, &iterator);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iterator, &item);
        if (item == nullptr) {
            break;
        }
        items.push_back(item);
    }
    std::free(iterator);
    return items;
}

bool readNumber(plist_t node, double* value) {
    switch (plist_get_node_type(node)) {
        case PLIST_REAL:
            plist_get_real_val(node, value);
            return true;
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            *value = double(qint64(number));
            return true;
        }
        default:
            return false;
    }
}

double readDouble(const char* bytes) {
    const quint64 bits = qFromLittleEndian<quint64>(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

class Unarchiver;

class ObjectDecoder final : public Decoder {
public:
    ObjectDecoder(Unarchiver& unarchiver, plist_t dictionary, QString className, int depth)
        : m_unarchiver(unarchiver), m_dictionary(dictionary), m_className(std::move(className)), m_depth(depth) {}

    QString className() const override { return m_className; }
    bool contains(const QString& key) const override { return field(key) != nullptr; }
    QStringList keys() const override {
        QStringList result;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(m_dictionary, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(m_dictionary, iterator, &key, &value);
            if (key == nullptr) {
                break;
            }
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (!name.startsWith(QLatin1Char('$'))) {
                result.append(name);
            }
        }
        std::free(iterator);
        return result;
    }
    bool failed() const override;
    void fail(const QString& reason) override;

    bool decodeBool(const QString& key) override {
        plist_t node = typedField(key, PLIST_BOOLEAN);
        uint8_t value = 0;
        if (node != nullptr) {
            plist_get_bool_val(node, &value);
        }
        return value != 0;
    }
    qint64 decodeInteger(const QString& key) override {
        plist_t node = typedField(key, PLIST_UINT);
        uint64_t value = 0;
        if (node != nullptr) {
            plist_get_uint_val(node, &value);
        }
        return qint64(value);
    }
    double decodeDouble(const QString& key) override {
        plist_t node = field(key);
        double value = 0;
        if (node != nullptr && !readNumber(node, &value)) {
            wrongKind(key);
        }
        return failed() ? 0 : value;
    }
    float decodeFloat(const QString& key) override {
        const double value = decodeDouble(key);
        const float narrowed = float(value);
        if (double(narrowed) != value && value == value) {
            wrongKind(key);
            return 0;
        }
        return narrowed;
    }
    QString decodeString(const QString& key) override { return reference(key, Value::Kind::String).toString(); }
    QByteArray decodeData(const QString& key) override { return reference(key, Value::Kind::Data).toData(); }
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
    std::optional<Color> decodeColor(const QString& key) override {
        const Value value = reference(key, Value::Kind::Color);
        return value.kind() == Value::Kind::Color ? std::optional<Color>(value.toColor()) : std::nullopt;
    }
    BezierPath decodePath(const QString& key) override { return reference(key, Value::Kind::Path).toPath(); }
    std::shared_ptr<Archivable> decodeObject(const QString& key) override {
        return reference(key, Value::Kind::Object).toObject();
    }
    Value decodeValue(const QString& key) override;

private:
    plist_t field(const QString& key) const {
        if (key.startsWith(QLatin1Char('$'))) {
            return nullptr;
        }
        return plist_dict_get_item(m_dictionary, key.toUtf8().constData());
    }
    plist_t typedField(const QString& key, plist_type type) {
        plist_t node = field(key);
        if (node == nullptr || failed()) {
            return nullptr;
        }
        if (plist_get_node_type(node) != type) {
            wrongKind(key);
            return nullptr;
        }
        return node;
    }
    bool reals(const QString& key, double* values, uint32_t count) {
        plist_t node = typedField(key, PLIST_ARRAY);
        if (node == nullptr) {
            return false;
        }
        if (plist_array_get_size(node) != count) {
            wrongKind(key);
            return false;
        }
        const std::vector<plist_t> items = arrayItems(node);
        for (uint32_t i = 0; i < count; ++i) {
            if (!readNumber(items[i], &values[i])) {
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
    plist_t m_dictionary;
    QString m_className;
    int m_depth;
};

class Unarchiver {
public:
    Unarchiver(std::vector<plist_t> objects, const ClassRegistry& registry, const Limits& limits)
        : m_objects(std::move(objects)), m_registry(registry), m_limits(limits), m_state(m_objects.size()) {}

    bool failed() const { return m_failure.code != 0; }
    const Failure& failure() const { return m_failure; }
    void fail(int code, const QString& reason) {
        if (m_failure.code == 0) {
            m_failure = {code, reason};
        }
    }

    // The value that a UID node refers to; anything but a UID where one must stand fails the read.
    Value decodeUid(plist_t node, int depth) {
        if (plist_get_node_type(node) != PLIST_UID) {
            fail(kErrorWrongKind, QStringLiteral("a reference is no UID"));
            return {};
        }
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return decode(uid, depth);
    }

    Value decode(uint64_t uid, int depth) {
        if (failed() || uid == 0) {
            return {};
        }
        if (uid >= m_objects.size()) {
            fail(kErrorBadReference,
                 QStringLiteral("UID %1 lies outside the %2 objects").arg(uid).arg(m_objects.size()));
            return {};
        }
        Entry& entry = m_state[uid];
        if (entry.state == State::Done) {
            return entry.value;
        }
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
        entry.state = State::Done;
        return entry.value;
    }

private:
    enum class State : quint8 { Unread, Decoding, Done };
    struct Entry {
        State state = State::Unread;
        Value value;
    };

    Value decodeNode(plist_t node, int depth) {
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t value = 0;
                plist_get_bool_val(node, &value);
                return Value::boolean(value != 0);
            }
            case PLIST_UINT: {
                uint64_t value = 0;
                plist_get_uint_val(node, &value);
                return Value::integer(qint64(value));
            }
            case PLIST_REAL: {
                double value = 0;
                plist_get_real_val(node, &value);
                return Value::real(value);
            }
            case PLIST_STRING:
                return Value::string(nodeString(node));
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                return Value::data(QByteArray(bytes, qsizetype(length)));
            }
            case PLIST_DICT:
                return decodeObjectNode(node, depth);
            default:
                fail(kErrorWrongKind, QStringLiteral("an entry of \"$objects\" is neither a value nor an object"));
                return {};
        }
    }

    Value decodeObjectNode(plist_t node, int depth) {
        plist_t classReference = plist_dict_get_item(node, format::kClassKey);
        if (classReference == nullptr || plist_get_node_type(classReference) != PLIST_UID) {
            fail(kErrorMalformed, QStringLiteral("an object has no \"$class\""));
            return {};
        }
        uint64_t classUid = 0;
        plist_get_uid_val(classReference, &classUid);
        const QString className = classNameAt(classUid);
        if (failed()) {
            return {};
        }
        if (className == QLatin1String(format::kArrayClass)) {
            return decodeArray(node, depth);
        }
        if (className == QLatin1String(format::kDictionaryClass)) {
            return decodeDictionary(node, depth);
        }
        if (className == QLatin1String(format::kColorClass)) {
            return decodeColor(node);
        }
        if (className == QLatin1String(format::kPathClass)) {
            return decodePath(node);
        }
        const ClassRegistry::Factory* factory = m_registry.factory(className);
        if (factory == nullptr) {
            fail(kErrorUnknownClass, QStringLiteral("class \"%1\" is not allowed here").arg(className));
            return {};
        }
        ObjectDecoder decoder(*this, node, className, depth + 1);
        std::shared_ptr<Archivable> object = (*factory)(decoder);
        if (failed()) {
            return {};
        }
        if (!object) {
            fail(kErrorInvalidValue, QStringLiteral("class \"%1\" made no object").arg(className));
            return {};
        }
        return Value::object(std::move(object));
    }

    // The class entry's name; its chain must be a list of names that starts with it.
    QString classNameAt(uint64_t uid) {
        if (uid == 0 || uid >= m_objects.size()) {
            fail(kErrorBadReference, QStringLiteral("class UID %1 lies outside the objects").arg(uid));
            return {};
        }
        plist_t entry = m_objects[uid];
        plist_t name =
            plist_get_node_type(entry) == PLIST_DICT ? plist_dict_get_item(entry, format::kClassNameKey) : nullptr;
        plist_t chain =
            plist_get_node_type(entry) == PLIST_DICT ? plist_dict_get_item(entry, format::kClassesKey) : nullptr;
        if (name == nullptr || plist_get_node_type(name) != PLIST_STRING || chain == nullptr ||
            plist_get_node_type(chain) != PLIST_ARRAY || plist_array_get_size(chain) == 0) {
            fail(kErrorMalformed, QStringLiteral("class entry %1 is malformed").arg(uid));
            return {};
        }
        const QString className = nodeString(name);
        plist_t first = plist_array_get_item(chain, 0);
        if (plist_get_node_type(first) != PLIST_STRING || nodeString(first) != className) {
            fail(kErrorMalformed, QStringLiteral("class entry %1 names another class first").arg(uid));
            return {};
        }
        return className;
    }

    plist_t builtInField(plist_t node, const char* key, plist_type type) {
        plist_t value = plist_dict_get_item(node, key);
        if (value == nullptr || plist_get_node_type(value) != type) {
            fail(kErrorWrongKind,
                 QStringLiteral("\"%1\" of a built-in value is missing or of another kind").arg(QLatin1String(key)));
            return nullptr;
        }
        return value;
    }

    Value decodeArray(plist_t node, int depth) {
        plist_t items = builtInField(node, format::kItemsKey, PLIST_ARRAY);
        if (items == nullptr) {
            return {};
        }
        Value::Array values;
        const std::vector<plist_t> references = arrayItems(items);
        values.reserve(qsizetype(references.size()));
        for (plist_t reference : references) {
            values.append(decodeUid(reference, depth + 1));
            if (failed()) {
                return {};
            }
        }
        return Value::array(std::move(values));
    }

    Value decodeDictionary(plist_t node, int depth) {
        plist_t keys = builtInField(node, format::kKeysKey, PLIST_ARRAY);
        plist_t values = keys != nullptr ? builtInField(node, format::kValuesKey, PLIST_ARRAY) : nullptr;
        if (values == nullptr) {
            return {};
        }
        const std::vector<plist_t> keyReferences = arrayItems(keys);
        const std::vector<plist_t> valueReferences = arrayItems(values);
        if (keyReferences.size() != valueReferences.size()) {
            fail(kErrorMalformed, QStringLiteral("a dictionary has %1 keys for %2 values")
                                      .arg(keyReferences.size())
                                      .arg(valueReferences.size()));
            return {};
        }
        Value::Dictionary entries;
        entries.reserve(qsizetype(keyReferences.size()));
        for (size_t i = 0; i < keyReferences.size(); ++i) {
            Value key = decodeUid(keyReferences[i], depth + 1);
            if (!failed() && key.kind() != Value::Kind::Integer && key.kind() != Value::Kind::String) {
                fail(kErrorWrongKind, QStringLiteral("a dictionary key is neither an integer nor a string"));
            }
            Value value = decodeUid(valueReferences[i], depth + 1);
            if (failed()) {
                return {};
            }
            entries.append({std::move(key), std::move(value)});
        }
        return Value::dictionary(std::move(entries));
    }

    Value decodeColor(plist_t node) {
        plist_t rgba = builtInField(node, format::kRgbaKey, PLIST_ARRAY);
        if (rgba == nullptr) {
            return {};
        }
        const std::vector<plist_t> items = arrayItems(rgba);
        double components[4] = {};
        if (items.size() != 4 || !readNumber(items[0], &components[0]) || !readNumber(items[1], &components[1]) ||
            !readNumber(items[2], &components[2]) || !readNumber(items[3], &components[3])) {
            fail(kErrorWrongKind, QStringLiteral("a colour is not four numbers"));
            return {};
        }
        return Value::color({components[0], components[1], components[2], components[3]});
    }

    Value decodePath(plist_t node) {
        plist_t elements = builtInField(node, format::kElementsKey, PLIST_DATA);
        if (elements == nullptr) {
            return {};
        }
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(elements, &length);
        BezierPath path;
        // At most one element per byte and one point per 16 bytes: bounded by the data's real length.
        path.elements.reserve(qsizetype(length / 17 + 1));
        path.points.reserve(qsizetype(length / 16));
        uint64_t offset = 0;
        while (offset < length) {
            const auto element = BezierPath::Element(quint8(bytes[offset]));
            if (element != BezierPath::Element::MoveTo && element != BezierPath::Element::LineTo &&
                element != BezierPath::Element::CubicTo && element != BezierPath::Element::Close) {
                fail(kErrorMalformed, QStringLiteral("a path holds an unknown element at byte %1").arg(offset));
                return {};
            }
            ++offset;
            const int count = BezierPath::pointCount(element);
            if (length - offset < uint64_t(count) * 16) {
                fail(kErrorMalformed, QStringLiteral("a path ends inside an element"));
                return {};
            }
            path.elements.append(element);
            for (int i = 0; i < count; ++i, offset += 16) {
                path.points.append(QPointF(readDouble(bytes + offset), readDouble(bytes + offset + 8)));
            }
        }
        return Value::path(std::move(path));
    }

    std::vector<plist_t> m_objects;
    const ClassRegistry& m_registry;
    Limits m_limits;
    std::vector<Entry> m_state;
    Failure m_failure;
};

bool ObjectDecoder::failed() const {
    return m_unarchiver.failed();
}

void ObjectDecoder::fail(const QString& reason) {
    m_unarchiver.fail(kErrorInvalidValue, QStringLiteral("%1: %2").arg(m_className, reason));
}

void ObjectDecoder::wrongKind(const QString& key) {
    m_unarchiver.fail(kErrorWrongKind,
                      QStringLiteral("%1: \"%2\" holds a value of another kind").arg(m_className, key));
}

Value ObjectDecoder::reference(const QString& key, Value::Kind kind) {
    plist_t node = field(key);
    if (node == nullptr || failed()) {
        return {};
    }
    Value value = m_unarchiver.decodeUid(node, m_depth);
    if (failed()) {
        return {};
    }
    if (!value.isNull() && value.kind() != kind) {
        wrongKind(key);
        return {};
    }
    return value;
}

Value ObjectDecoder::decodeValue(const QString& key) {
    plist_t node = field(key);
    if (node == nullptr || failed()) {
        return {};
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN:
            return Value::boolean(decodeBool(key));
        case PLIST_UINT:
            return Value::integer(decodeInteger(key));
        case PLIST_REAL:
            return Value::real(decodeDouble(key));
        case PLIST_UID: {
            Value value = m_unarchiver.decodeUid(node, m_depth);
            return failed() ? Value() : value;
        }
        default:
            wrongKind(key);
            return {};
    }
}

void setError(Error* error, int code, const QString& description) {
    if (error != nullptr) {
        *error = Error(QString::fromLatin1(kErrorDomain), code, description);
    }
}

}  // namespace

std::optional<Value> unarchive(const QByteArray& data, const ClassRegistry& registry, const Limits& limits,
                               Error* error) {
    if (data.size() > limits.maxBytes) {
        setError(error, kErrorUnreadable, QStringLiteral("%1 bytes exceed the limit").arg(data.size()));
        return std::nullopt;
    }
    // Only the binary form: it is what the archiver writes, and its reader checks every offset and length.
    if (!data.startsWith(kBinaryMagic) || quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, kErrorMalformed, QStringLiteral("not a binary property list"));
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
    Node top(parsed);
    if (!top || plist_get_node_type(top.get()) != PLIST_DICT) {
        setError(error, kErrorMalformed, QStringLiteral("not a complete property list with a dictionary at the top"));
        return std::nullopt;
    }
    plist_t archiver = plist_dict_get_item(top.get(), format::kArchiverKey);
    plist_t version = plist_dict_get_item(top.get(), format::kVersionKey);
    plist_t topEntry = plist_dict_get_item(top.get(), format::kTopKey);
    plist_t objects = plist_dict_get_item(top.get(), format::kObjectsKey);
    uint64_t versionNumber = 0;
    if (version != nullptr && plist_get_node_type(version) == PLIST_UINT) {
        plist_get_uint_val(version, &versionNumber);
    }
    plist_t root = topEntry != nullptr && plist_get_node_type(topEntry) == PLIST_DICT
                       ? plist_dict_get_item(topEntry, format::kRootKey)
                       : nullptr;
    if (archiver == nullptr || plist_get_node_type(archiver) != PLIST_STRING ||
        nodeString(archiver) != QLatin1String(format::kArchiverName) || versionNumber != uint64_t(format::kVersion) ||
        root == nullptr || plist_get_node_type(root) != PLIST_UID || objects == nullptr ||
        plist_get_node_type(objects) != PLIST_ARRAY) {
        setError(error, kErrorMalformed, QStringLiteral("not a keyed archive of this format"));
        return std::nullopt;
    }
    Unarchiver unarchiver(arrayItems(objects), registry, limits);
    Value value = unarchiver.decodeUid(root, 0);
    if (unarchiver.failed()) {
        setError(error, unarchiver.failure().code, unarchiver.failure().reason);
        return std::nullopt;
    }
    return value;
}

std::optional<Value> readArchiveFile(const QString& path, const ClassRegistry& registry, const Limits& limits,
                                     Error* error) {
    QFile file(path);
    if (!file.exists()) {
        setError(error, kErrorNotFound, QStringLiteral("%1 does not exist").arg(path));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, kErrorUnreadable, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > limits.maxBytes) {
        setError(error, kErrorUnreadable, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maxBytes));
        return std::nullopt;
    }
    // Reads at most one byte beyond the limit, in case the file grew after its size was taken.
    const QByteArray data = file.read(limits.maxBytes + 1);
    return unarchive(data, registry, limits, error);
}

}  // namespace archive
