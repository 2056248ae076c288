#include "platform/core/BinaryPlistWriter.h"

#include <QtEndian>

#include <cstring>

namespace archive {
namespace {

// How many bytes a big-endian unsigned number needs: 1, 2, 4 or 8.
int widthOf(uint64_t value) {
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

int log2Width(int width) {
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

void appendBigEndian(QByteArray& out, uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

// A marker with a count: in the low nibble when it fits, else as an integer object after it.
void appendMarker(QByteArray& out, uint8_t kind, uint64_t count) {
    if (count < 15) {
        out.append(char(kind << 4 | count));
        return;
    }
    out.append(char(kind << 4 | 0x0F));
    const int width = widthOf(count);
    out.append(char(0x10 | log2Width(width)));
    appendBigEndian(out, count, width);
}

}  // namespace

BinaryPlistWriter::Ref BinaryPlistWriter::add(Node node) {
    m_nodes.push_back(std::move(node));
    return Ref(m_nodes.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addBool(bool value) {
    return add({Kind::Bool, value ? 1u : 0u, {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addInteger(qint64 value) {
    return add({Kind::Integer, uint64_t(value), {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addReal(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return add({Kind::Real, bits, {}, {}});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addString(const QString& text) {
    if (auto known = m_strings.constFind(text); known != m_strings.cend()) {
        return *known;
    }
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    }
    Node node{ascii ? Kind::Ascii : Kind::Utf16, uint64_t(text.size()), {}, {}};
    if (ascii) {
        node.bytes = text.toLatin1();
    } else {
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
    std::vector<Ref>& refs = m_nodes[dictionary].refs;
    refs = std::move(keys);
    refs.insert(refs.end(), values.begin(), values.end());
}

QByteArray BinaryPlistWriter::serialize(Ref top) const {
    const int refWidth = widthOf(m_nodes.empty() ? 0 : m_nodes.size() - 1);
    qsizetype estimate = 8 + 32;
    for (const Node& node : m_nodes) {
        estimate += 10 + node.bytes.size() + qsizetype(node.refs.size()) * refWidth + 8;
    }
    QByteArray out;
    out.reserve(estimate);
    out.append("bplist00", 8);
    std::vector<uint64_t> offsets;
    offsets.reserve(m_nodes.size());
    for (const Node& node : m_nodes) {
        offsets.push_back(uint64_t(out.size()));
        switch (node.kind) {
            case Kind::Bool:
                out.append(char(node.scalar != 0 ? 0x09 : 0x08));
                break;
            case Kind::Integer: {
                // Negative numbers take eight bytes, which readers take as signed.
                const int width = qint64(node.scalar) < 0 ? 8 : widthOf(node.scalar);
                out.append(char(0x10 | log2Width(width)));
                appendBigEndian(out, node.scalar, width);
                break;
            }
            case Kind::Real:
                out.append(char(0x23));
                appendBigEndian(out, node.scalar, 8);
                break;
            case Kind::Ascii:
                appendMarker(out, 0x5, uint64_t(node.bytes.size()));
                out.append(node.bytes);
                break;
            case Kind::Utf16:
                appendMarker(out, 0x6, uint64_t(node.bytes.size() / 2));
                out.append(node.bytes);
                break;
            case Kind::Data:
                appendMarker(out, 0x4, uint64_t(node.bytes.size()));
                out.append(node.bytes);
                break;
            case Kind::Uid: {
                const int width = widthOf(node.scalar);
                out.append(char(0x80 | (width - 1)));
                appendBigEndian(out, node.scalar, width);
                break;
            }
            case Kind::Array:
                appendMarker(out, 0xA, node.refs.size());
                for (Ref ref : node.refs) {
                    appendBigEndian(out, ref, refWidth);
                }
                break;
            case Kind::Dictionary:
                appendMarker(out, 0xD, node.refs.size() / 2);
                for (Ref ref : node.refs) {
                    appendBigEndian(out, ref, refWidth);
                }
                break;
        }
    }
    const uint64_t tableOffset = uint64_t(out.size());
    const int offsetWidth = widthOf(tableOffset);
    for (uint64_t offset : offsets) {
        appendBigEndian(out, offset, offsetWidth);
    }
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetWidth));
    out.append(char(refWidth));
    appendBigEndian(out, m_nodes.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

}  // namespace archive
