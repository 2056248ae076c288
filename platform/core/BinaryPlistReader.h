#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// A reader of binary property lists ("bplist00"), the counterpart of BinaryPlistWriter. Files come from outside
// (settings, configuration, drawing files), so everything is checked once, up front, before a caller builds
// anything from them: the trailer, every entry of the offset table, every object's marker, length and extent,
// every reference, and the shape of the graph that the top object spells out.
//
// The file is a table of objects in which containers refer to other objects by number, so one object may stand
// in many places. The reader keeps that table: a shared object is one object, read once, never a copy. What
// callers would build from it is still bounded: the depth of the tree below the top object and the number of
// values it expands to (a shared object counted at each place it stands) are measured on the graph, without
// expanding it, and a file beyond the limits is refused. Cycles are refused too. Nothing here recurses.
//
// Strings holding a NUL character are refused: no value of ours can carry one (the writers refuse them), and
// C-string consumers would silently cut them short.
namespace archive {

class BinaryPlistReader {
public:
    using Ref = uint32_t;
    enum class Kind : uint8_t { Bool, Integer, Real, Date, Data, String, Uid, Array, Dictionary };

    struct Limits {
        int maxDepth = 256;                     // containers inside each other below the top object
        uint64_t maxObjects = 1u << 24;         // entries of the object table
        uint64_t maxExpandedValues = 1u << 20;  // values of the tree below the top, shared ones counted each time
    };

    // The reader of `data`; nullopt with the reason in `problem` when it is not one complete, consistent binary
    // property list within `limits`. The reader shares `data` (Qt's implicit sharing) and reads from it later.
    static std::optional<BinaryPlistReader> read(const QByteArray& data, const Limits& limits,
                                                 QString* problem = nullptr);

    Ref top() const { return m_top; }
    size_t objectCount() const { return m_objects.size(); }
    // Every object reachable from the top object, each once, every object after all objects it refers to.
    const std::vector<Ref>& bottomUp() const { return m_bottomUp; }

    Kind kind(Ref ref) const { return m_objects[ref].kind; }
    bool boolValue(Ref ref) const { return m_objects[ref].count != 0; }
    qint64 integer(Ref ref) const;  // 8-byte integers are signed, shorter ones unsigned
    double real(Ref ref) const;     // also a date: seconds since 2001-01-01T00:00:00Z
    QString string(Ref ref) const;
    bool stringEquals(Ref ref, QStringView text) const;
    QByteArrayView data(Ref ref) const;  // valid as long as the reader
    uint64_t uid(Ref ref) const;

    // Items of an array, entries of a dictionary.
    uint64_t count(Ref ref) const { return m_objects[ref].count; }
    Ref item(Ref array, uint64_t index) const { return refAt(m_objects[array].payload, index); }
    Ref key(Ref dictionary, uint64_t index) const { return refAt(m_objects[dictionary].payload, index); }
    Ref value(Ref dictionary, uint64_t index) const {
        return refAt(m_objects[dictionary].payload, m_objects[dictionary].count + index);
    }
    // The value of the dictionary's first entry whose key is `key` (a linear search: dictionaries are small, and
    // callers look up a fixed set of names).
    std::optional<Ref> find(Ref dictionary, QStringView key) const;

private:
    struct Object {
        qsizetype payload = 0;  // the bytes after the marker (and its count)
        uint64_t count = 0;     // items, entries, bytes of data, UTF-16 units or bytes of text; a boolean's value
        Kind kind = Kind::Bool;
        uint8_t width = 0;  // bytes of an integer, real or UID; 2 for UTF-16 text, 1 for ASCII
    };

    BinaryPlistReader() = default;
    Ref refAt(qsizetype payload, uint64_t index) const;
    bool stringEquals(Ref ref, QStringView text, bool textIsAscii) const;
    uint64_t bigEndian(qsizetype offset, int width) const;

    QByteArray m_data;
    std::vector<Object> m_objects;
    std::vector<Ref> m_bottomUp;
    Ref m_top = 0;
    int m_refWidth = 1;
};

}  // namespace archive
