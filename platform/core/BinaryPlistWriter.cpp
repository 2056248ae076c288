/*
 * Builds a binary property list from nodes and lays it out in one pass. Each add call appends a
 * node and returns its index as its object number, and equal strings share one node. Arrays and
 * dictionaries can be created empty and filled later, so a container may refer to nodes added
 * after it. serialize first sizes every node to find each offset. It then writes the header, the
 * objects in the order they were added, the offset table and the trailer into a buffer of that
 * exact size, so nodeSize and the writing switch must agree byte for byte.
 */
#include "platform/core/BinaryPlistWriter.h"

#include <QtEndian>

#include <cstring>

namespace archive {
namespace {

// How many bytes a big-endian unsigned number needs: 1, 2, 4 or 8.
int widthOf(uint64_t value) {
    // For example, 300 needs 2 bytes and 70000 needs 4.
    if (value <= 0xFF) {
        return 1;
    }
    if (value <= 0xFFFF) {
        return 2;
    }
    if (value <= 0xFFFFFFFFULL) {
        return 4;
    }
    return 8;
}

// Turns a width of 1, 2, 4 or 8 into the exponent kept in a marker's low nibble; 4 gives 2, so a
// 4-byte integer's marker is 0x12.
int log2Width(int width) {
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

// The writers below fill a buffer of the file's final size through a pointer: appending byte by byte made the
// layout of a drawing file cost as much as building it.
char* putBigEndian(char* out, uint64_t value, int width) {
    // Writes the highest byte first: width 2 and value 0x1234 give 0x12, then 0x34.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        *out++ = char((value >> shift) & 0xFF);
    }
    return out;
}

// The bytes of a marker with `count` (see putMarker).
int markerSize(uint64_t count) {
    // A count of 14 takes 1 byte; 15 takes 3 (the marker, an integer marker and one byte); 300
    // takes 4.
    return count < 15 ? 1 : 2 + widthOf(count);
}

// A marker with a count: in the low nibble when it fits, else as an integer object after it.
char* putMarker(char* out, uint8_t kind, uint64_t count) {
    // A low nibble of 0x0F says the count follows as an integer object: kind 0x5 with count 20
    // gives 0x5F 0x10 0x14.
    if (count < 15) {
        *out++ = char(kind << 4 | count);
        return out;
    }
    *out++ = char(kind << 4 | 0x0F);
    const int width = widthOf(count);
    *out++ = char(0x10 | log2Width(width));
    return putBigEndian(out, count, width);
}

}  // namespace

// The ref is the node's index, so refs run densely from 0 and serialize uses them directly as
// object numbers.
BinaryPlistWriter::Ref BinaryPlistWriter::add(Node node) {
    m_nodes.push_back(std::move(node));
    return Ref(m_nodes.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addBool(bool value) {
    return add({Kind::Bool, value ? 1u : 0u, {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addInteger(qint64 value) {
    // A negative value keeps its two's-complement bits; its sign, read back through qint64, makes
    // it take eight bytes.
    return add({Kind::Integer, uint64_t(value), {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addReal(double value) {
    uint64_t bits = 0;
    // Copies the double's exact bits, which serialize writes big-endian as an 8-byte real.
    std::memcpy(&bits, &value, sizeof bits);
    return add({Kind::Real, bits, {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addString(const QString& text) {
    // Only strings are shared this way; every other add makes a new node even for an equal value.
    if (auto known = m_strings.constFind(text); known != m_strings.cend()) {
        return *known;
    }
    // Text whose units are all at most 0x7F takes one byte per unit (kind 5, which toLatin1 gives
    // exactly); any other text takes two (kind 6).
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    }
    // In both forms the count is the number of UTF-16 units, which is text.size().
    Node node{ascii ? Kind::Ascii : Kind::Utf16, uint64_t(text.size()), {}, {}};
    if (ascii) {
        node.bytes = text.toLatin1();
    } else {
        // Each UTF-16 unit, a surrogate included, becomes two big-endian bytes.
        node.bytes.resize(text.size() * 2);
        char* out = node.bytes.data();
        for (QChar c : text) {
            qToBigEndian(quint16(c.unicode()), out);
            out += 2;
        }
    }
    const Ref ref = add(std::move(node));
    m_strings.insert(text, ref);
    return ref;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addData(const QByteArray& bytes) {
    return add({Kind::Data, uint64_t(bytes.size()), bytes, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addUid(uint64_t uid) {
    return add({Kind::Uid, uid, {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addArray(std::vector<Ref> items) {
    return add({Kind::Array, 0, {}, std::move(items)});
}

// The empty item list lets the array be referred to before its items exist; setArray replaces it.
BinaryPlistWriter::Ref BinaryPlistWriter::addPendingArray() {
    return add({Kind::Array, 0, {}, {}});
}

void BinaryPlistWriter::setArray(Ref array, std::vector<Ref> items) {
    m_nodes[array].refs = std::move(items);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDictionary() {
    return add({Kind::Dictionary, 0, {}, {}});
}

void BinaryPlistWriter::setDictionary(Ref dictionary, std::vector<Ref> keys, std::vector<Ref> values) {
    // Keys come first, then values, and the count written is half the refs, so the file holds
    // every key ref before every value ref.
    std::vector<Ref>& refs = m_nodes[dictionary].refs;
    refs = std::move(keys);
    refs.insert(refs.end(), values.begin(), values.end());
}

qsizetype BinaryPlistWriter::nodeSize(const Node& node, int refWidth) {
    switch (node.kind) {
        case Kind::Bool:
            return 1;
        case Kind::Integer:
            // Negative numbers take eight bytes, which readers take as signed.
            return 1 + (qint64(node.scalar) < 0 ? 8 : widthOf(node.scalar));
        case Kind::Real:
            return 9;
        case Kind::Ascii:
        case Kind::Data:
            return markerSize(uint64_t(node.bytes.size())) + node.bytes.size();
        case Kind::Utf16:
            return markerSize(uint64_t(node.bytes.size() / 2)) + node.bytes.size();
        case Kind::Uid:
            return 1 + widthOf(node.scalar);
        case Kind::Array:
            // For example, three items with 2-byte refs take 1 + 6 = 7 bytes.
            return markerSize(node.refs.size()) + qsizetype(node.refs.size()) * refWidth;
        case Kind::Dictionary:
            // Two entries with 1-byte refs take 1 + 4 = 5 bytes: the count is entries, but both
            // keys and values are written.
            return markerSize(node.refs.size() / 2) + qsizetype(node.refs.size()) * refWidth;
    }
    return 0;
}

QByteArray BinaryPlistWriter::serialize(Ref top) const {
    // The width fits the highest object number: 300 nodes give 299, so 2 bytes; no nodes gives 1.
    const int refWidth = widthOf(m_nodes.empty() ? 0 : m_nodes.size() - 1);
    // The exact size first, so that the file is laid out in one buffer without growing or copying it.
    std::vector<uint64_t> offsets;
    offsets.reserve(m_nodes.size());
    // Offsets start after the 8-byte header; the running sum ends at the start of the offset
    // table.
    uint64_t tableOffset = 8;
    for (const Node& node : m_nodes) {
        offsets.push_back(tableOffset);
        tableOffset += uint64_t(nodeSize(node, refWidth));
    }
    // Every object's offset is below the table offset, so this width fits all of them.
    const int offsetWidth = widthOf(tableOffset);
    constexpr qsizetype trailerBytes = 32;  // widths, object count, top object and table offset
    QByteArray out(qsizetype(tableOffset) + qsizetype(offsets.size()) * offsetWidth + trailerBytes, Qt::Uninitialized);
    char* at = out.data();
    std::memcpy(at, "bplist00", 8);
    at += 8;
    auto putRefs = [&at, refWidth](const std::vector<Ref>& refs) {
        for (Ref ref : refs) {
            at = putBigEndian(at, ref, refWidth);
        }
    };
    for (const Node& node : m_nodes) {
        switch (node.kind) {
            case Kind::Bool:
                *at++ = char(node.scalar != 0 ? 0x09 : 0x08);
                break;
            case Kind::Integer: {
                // The same width rule as nodeSize, so that the layout matches the offsets.
                const int width = qint64(node.scalar) < 0 ? 8 : widthOf(node.scalar);
                *at++ = char(0x10 | log2Width(width));
                at = putBigEndian(at, node.scalar, width);
                break;
            }
            case Kind::Real:
                *at++ = char(0x23);
                at = putBigEndian(at, node.scalar, 8);
                break;
            case Kind::Ascii:
            case Kind::Utf16:
            case Kind::Data: {
                const uint8_t marker = node.kind == Kind::Ascii ? 0x5 : node.kind == Kind::Utf16 ? 0x6 : 0x4;
                const auto count = uint64_t(node.kind == Kind::Utf16 ? node.bytes.size() / 2 : node.bytes.size());
                at = putMarker(at, marker, count);
                // Empty text or data writes only its marker.
                if (!node.bytes.isEmpty()) {
                    std::memcpy(at, node.bytes.constData(), size_t(node.bytes.size()));
                    at += node.bytes.size();
                }
                break;
            }
            case Kind::Uid: {
                const int width = widthOf(node.scalar);
                *at++ = char(0x80 | (width - 1));
                at = putBigEndian(at, node.scalar, width);
                break;
            }
            case Kind::Array:
                at = putMarker(at, 0xA, node.refs.size());
                putRefs(node.refs);
                break;
            case Kind::Dictionary:
                at = putMarker(at, 0xD, node.refs.size() / 2);
                putRefs(node.refs);
                break;
        }
    }
    // Holds only if nodeSize matched every node written above.
    Q_ASSERT(at == out.constData() + tableOffset);
    for (uint64_t offset : offsets) {
        at = putBigEndian(at, offset, offsetWidth);
    }
    // The 32-byte trailer: six zero bytes, the offset and ref widths, then the object count, the
    // top object and the table offset as 8-byte numbers.
    std::memset(at, 0, 6);
    at += 6;
    *at++ = char(offsetWidth);
    *at++ = char(refWidth);
    at = putBigEndian(at, m_nodes.size(), 8);
    at = putBigEndian(at, top, 8);
    at = putBigEndian(at, tableOffset, 8);
    Q_ASSERT(at == out.constData() + out.size());
    return out;
}

}  // namespace archive
