#include "platform/core/KeyedArchiver.h"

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

using format::Node;

struct MallocFree {
    void operator()(void* buffer) const { std::free(buffer); }
};

void setError(Error* error, int code, const QString& description) {
    if (error != nullptr) {
        *error = Error(QString::fromLatin1(kErrorDomain), code, description);
    }
}

plist_t newString(const QString& text) {
    return plist_new_string(text.toUtf8().constData());
}

plist_t newReals(std::initializer_list<double> values) {
    plist_t array = plist_new_array();
    for (double value : values) {
        plist_array_append_item(array, plist_new_real(value));
    }
    return array;
}

void appendDouble(QByteArray& bytes, double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = qToLittleEndian(bits);
    bytes.append(reinterpret_cast<const char*>(&bits), sizeof bits);
}

class Archiver;

class ObjectEncoder final : public Encoder {
public:
    ObjectEncoder(Archiver& archiver, plist_t dictionary) : m_archiver(archiver), m_dictionary(dictionary) {}

    void encodeBool(const QString& key, bool value) override { set(key, plist_new_bool(value ? 1 : 0)); }
    void encodeInteger(const QString& key, qint64 value) override { set(key, plist_new_uint(uint64_t(value))); }
    void encodeDouble(const QString& key, double value) override { set(key, plist_new_real(value)); }
    void encodeFloat(const QString& key, float value) override { set(key, plist_new_real(double(value))); }
    void encodeString(const QString& key, const QString& value) override;
    void encodeData(const QString& key, const QByteArray& value) override;
    void encodePoint(const QString& key, QPointF value) override { set(key, newReals({value.x(), value.y()})); }
    void encodeSize(const QString& key, QSizeF value) override { set(key, newReals({value.width(), value.height()})); }
    void encodeRect(const QString& key, const QRectF& value) override {
        set(key, newReals({value.x(), value.y(), value.width(), value.height()}));
    }
    void encodeTransform(const QString& key, const Transform& value) override {
        set(key, newReals({value.a, value.b, value.c, value.d, value.tx, value.ty}));
    }
    void encodeColor(const QString& key, const std::optional<Color>& value) override;
    void encodePath(const QString& key, const BezierPath& value) override;
    void encodeObject(const QString& key, const std::shared_ptr<const Archivable>& value) override;
    void encodeValue(const QString& key, const Value& value) override;

private:
    void set(const QString& key, plist_t node) { plist_dict_set_item(m_dictionary, key.toUtf8().constData(), node); }
    void setReference(const QString& key, const Value& value);

    Archiver& m_archiver;
    plist_t m_dictionary;
};

// Builds "$objects" while walking the graph. Containers and objects take their index before their contents, so
// the root's parts follow it in the table.
class Archiver {
public:
    Archiver() : m_objects(plist_new_array()) {
        plist_array_append_item(m_objects.get(), plist_new_string(format::kNull));
    }

    bool failed() const { return !m_failure.isEmpty(); }
    const QString& failure() const { return m_failure; }
    void fail(const QString& reason) {
        if (m_failure.isEmpty()) {
            m_failure = reason;
        }
    }

    // The UID of `value` in "$objects" (0 for null).
    uint64_t add(const Value& value) {
        if (failed()) {
            return 0;
        }
        switch (value.kind()) {
            case Value::Kind::Null:
                return 0;
            case Value::Kind::Bool:
                return append(plist_new_bool(value.toBool() ? 1 : 0));
            case Value::Kind::Integer:
                return append(plist_new_uint(uint64_t(value.toInteger())));
            case Value::Kind::Real:
                return append(plist_new_real(value.toReal()));
            case Value::Kind::String:
                return addString(value.toString());
            case Value::Kind::Data: {
                const QByteArray bytes = value.toData();
                return append(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
            }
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
        if (auto known = m_objectIds.constFind(object.get()); known != m_objectIds.cend()) {
            if (m_inProgress.contains(object.get())) {
                fail(QStringLiteral("an object refers to itself through its fields"));
                return 0;
            }
            return *known;
        }
        const QStringList chain = object->archiveClassChain();
        if (chain.isEmpty() || chain.first().isEmpty() || format::isReservedClassName(chain.first())) {
            fail(QStringLiteral("class name \"%1\" cannot be archived").arg(chain.value(0)));
            return 0;
        }
        Nesting nesting(*this);
        if (failed()) {
            return 0;
        }
        plist_t dictionary = plist_new_dict();
        const uint64_t uid = append(dictionary);
        m_objectIds.insert(object.get(), uid);
        m_inProgress.insert(object.get());
        plist_dict_set_item(dictionary, format::kClassKey, plist_new_uid(classEntry(chain)));
        ObjectEncoder encoder(*this, dictionary);
        object->encodeWithCoder(encoder);
        m_inProgress.remove(object.get());
        return uid;
    }

    uint64_t addString(const QString& text) {
        if (auto known = m_strings.constFind(text); known != m_strings.cend()) {
            return *known;
        }
        const uint64_t uid = append(newString(text));
        m_strings.insert(text, uid);
        return uid;
    }

    uint64_t addColor(const Color& color) {
        plist_t dictionary = builtIn(format::kColorClass);
        plist_dict_set_item(dictionary, format::kRgbaKey, newReals({color.red, color.green, color.blue, color.alpha}));
        return append(dictionary);
    }

    uint64_t addPath(const BezierPath& path) {
        qsizetype needed = 0;
        for (BezierPath::Element element : path.elements) {
            needed += BezierPath::pointCount(element);
        }
        if (needed != path.points.size()) {
            fail(
                QStringLiteral("a path holds %1 points for elements that take %2").arg(path.points.size()).arg(needed));
            return 0;
        }
        QByteArray bytes;
        bytes.reserve(path.elements.size() + path.points.size() * 16);
        qsizetype point = 0;
        for (BezierPath::Element element : path.elements) {
            bytes.append(char(element));
            for (int i = 0; i < BezierPath::pointCount(element); ++i, ++point) {
                appendDouble(bytes, path.points[point].x());
                appendDouble(bytes, path.points[point].y());
            }
        }
        plist_t dictionary = builtIn(format::kPathClass);
        plist_dict_set_item(dictionary, format::kElementsKey,
                            plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        return append(dictionary);
    }

    uint64_t addArray(const Value::Array& items) {
        Nesting nesting(*this);
        if (failed()) {
            return 0;
        }
        plist_t dictionary = builtIn(format::kArrayClass);
        const uint64_t uid = append(dictionary);
        plist_t references = plist_new_array();
        plist_dict_set_item(dictionary, format::kItemsKey, references);
        for (const Value& item : items) {
            plist_array_append_item(references, plist_new_uid(add(item)));
        }
        return uid;
    }

    uint64_t addDictionary(const Value::Dictionary& entries) {
        Nesting nesting(*this);
        if (failed()) {
            return 0;
        }
        plist_t dictionary = builtIn(format::kDictionaryClass);
        const uint64_t uid = append(dictionary);
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        plist_dict_set_item(dictionary, format::kKeysKey, keys);
        plist_dict_set_item(dictionary, format::kValuesKey, values);
        for (const auto& [key, value] : entries) {
            if (key.kind() != Value::Kind::Integer && key.kind() != Value::Kind::String) {
                fail(QStringLiteral("a dictionary key is neither an integer nor a string"));
                return 0;
            }
            plist_array_append_item(keys, plist_new_uid(add(key)));
            plist_array_append_item(values, plist_new_uid(add(value)));
        }
        return uid;
    }

    plist_t takeTop(uint64_t rootUid) {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, format::kArchiverKey, plist_new_string(format::kArchiverName));
        plist_dict_set_item(top, format::kVersionKey, plist_new_uint(uint64_t(format::kVersion)));
        plist_t topEntry = plist_new_dict();
        plist_dict_set_item(topEntry, format::kRootKey, plist_new_uid(rootUid));
        plist_dict_set_item(top, format::kTopKey, topEntry);
        plist_dict_set_item(top, format::kObjectsKey, m_objects.release());
        return top;
    }

private:
    // Keeps what is written readable: the reader refuses deeper nesting with the same default limit.
    class Nesting {
    public:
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

    uint64_t append(plist_t node) {
        plist_array_append_item(m_objects.get(), node);
        return m_count++;
    }

    plist_t builtIn(const char* className) {
        plist_t dictionary = plist_new_dict();
        plist_dict_set_item(dictionary, format::kClassKey, plist_new_uid(classEntry({QString::fromLatin1(className)})));
        return dictionary;
    }

    uint64_t classEntry(const QStringList& chain) {
        const QString key = chain.join(QLatin1Char('\n'));
        if (auto known = m_classes.constFind(key); known != m_classes.cend()) {
            return *known;
        }
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, format::kClassNameKey, newString(chain.first()));
        plist_t classes = plist_new_array();
        for (const QString& name : chain) {
            plist_array_append_item(classes, newString(name));
        }
        plist_dict_set_item(entry, format::kClassesKey, classes);
        const uint64_t uid = append(entry);
        m_classes.insert(key, uid);
        return uid;
    }

    Node m_objects;
    uint64_t m_count = 1;
    int m_depth = 0;
    QHash<const Archivable*, uint64_t> m_objectIds;
    QSet<const Archivable*> m_inProgress;
    QHash<QString, uint64_t> m_strings;
    QHash<QString, uint64_t> m_classes;
    QString m_failure;
};

void ObjectEncoder::encodeString(const QString& key, const QString& value) {
    setReference(key, Value::string(value));
}

void ObjectEncoder::encodeData(const QString& key, const QByteArray& value) {
    setReference(key, Value::data(value));
}

void ObjectEncoder::encodeColor(const QString& key, const std::optional<Color>& value) {
    setReference(key, value ? Value::color(*value) : Value());
}

void ObjectEncoder::encodePath(const QString& key, const BezierPath& value) {
    setReference(key, Value::path(value));
}

void ObjectEncoder::encodeObject(const QString& key, const std::shared_ptr<const Archivable>& value) {
    set(key, plist_new_uid(m_archiver.addObject(value)));
}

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

void ObjectEncoder::setReference(const QString& key, const Value& value) {
    set(key, plist_new_uid(m_archiver.add(value)));
}

}  // namespace

bool ClassRegistry::add(const QString& className, Factory factory) {
    if (className.isEmpty() || format::isReservedClassName(className) || !factory) {
        return false;
    }
    m_factories.insert(className, std::move(factory));
    return true;
}

const ClassRegistry::Factory* ClassRegistry::factory(const QString& className) const {
    auto found = m_factories.constFind(className);
    return found == m_factories.cend() ? nullptr : &*found;
}

QByteArray archivedData(const Value& root, Error* error) {
    Archiver archiver;
    const uint64_t rootUid = archiver.add(root);
    if (archiver.failed()) {
        setError(error, kErrorUnencodable, archiver.failure());
        return {};
    }
    Node top(archiver.takeTop(rootUid));
    char* buffer = nullptr;
    uint32_t length = 0;
    plist_to_bin(top.get(), &buffer, &length);
    std::unique_ptr<char, MallocFree> owned(buffer);
    if (buffer == nullptr || length == 0) {
        setError(error, kErrorUnencodable, QStringLiteral("the archive could not be encoded"));
        return {};
    }
    return QByteArray(buffer, qsizetype(length));
}

bool writeArchiveFile(const QString& path, const Value& root, Error* error) {
    const QByteArray bytes = archivedData(root, error);
    if (bytes.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, kErrorWriteFailed, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace archive
