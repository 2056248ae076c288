#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// A writer of binary property lists ("bplist00") that the keyed archiver fills node by node. libplist's own
// writer deduplicates every node through a small hash table, which made a drawing file of a few thousand strokes
// take a tenth of a second to write; this one writes each node once, in the order it was added, so writing is
// linear in the file's size. Files are read back with BinaryPlistReader, which checks them.
namespace archive {

class BinaryPlistWriter {
public:
    using Ref = uint32_t;

    Ref addBool(bool value);
    Ref addInteger(qint64 value);
    Ref addReal(double value);
    Ref addString(const QString& text);  // the same text twice gives the same node
    Ref addData(const QByteArray& bytes);
    Ref addUid(uint64_t uid);
    Ref addArray(std::vector<Ref> items);
    // A dictionary node whose entries are set later, once the nodes of its values exist.
    Ref addDictionary();
    void setDictionary(Ref dictionary, std::vector<Ref> keys, std::vector<Ref> values);
    // An array node whose items are set later.
    Ref addPendingArray();
    void setArray(Ref array, std::vector<Ref> items);

    size_t nodeCount() const { return m_nodes.size(); }
    // The whole file with `top` as its top object.
    QByteArray serialize(Ref top) const;

private:
    enum class Kind : uint8_t { Bool, Integer, Real, Ascii, Utf16, Data, Uid, Array, Dictionary };
    struct Node {
        Kind kind;
        uint64_t scalar = 0;    // bool, integer and UID; a real's bits
        QByteArray bytes;       // string and data
        std::vector<Ref> refs;  // array items; dictionary keys followed by values
    };

    Ref add(Node node);
    // The bytes that `node` takes in the file.
    static qsizetype nodeSize(const Node& node, int refWidth);

    std::vector<Node> m_nodes;
    QHash<QString, Ref> m_strings;
};

}  // namespace archive
