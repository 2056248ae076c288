#include "platform/core/PropertyList.h"

#include <QDateTime>
#include <QVariantMap>

#include "fuzz/FuzzTarget.h"

// The property-list reader behind settings, user defaults, the deployment configuration and the annotation
// map: XML and binary, told apart by the reader itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QVariant> value = propertylist::fromData(fuzz::bytes(data, size));
    if (value) {
        // What was read must also be writable again, as the settings code does when it saves.
        (void)propertylist::toBinary(*value);
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    QVariantMap nested{{QStringLiteral("list"), QVariantList{1, 2.5, QStringLiteral("drei"), true}},
                       {QStringLiteral("data"), QByteArray("\x00\x01\x02", 3)},
                       {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
                       {QStringLiteral("umlaut"), QStringLiteral("Grüße")}};
    const QVariantMap root{
        {QStringLiteral("group"), nested}, {QStringLiteral("empty"), QVariantMap()}, {QStringLiteral("count"), 42}};
    std::vector<QByteArray> seeds;
    for (const QVariant& value : {QVariant(root), QVariant(nested), QVariant(QVariantList{root, root})}) {
        seeds.push_back(propertylist::toXml(value));
        seeds.push_back(propertylist::toBinary(value));
    }
    return seeds;
}
