/*
 * Checks that looking up a scanned text among the stored QR codes finds a code exactly when the
 * text equals one stored code's text. A scratch store is built once, on the first input, and
 * filled from the emulator's code table through the same importer as a server list. Each input is
 * decoded as UTF-8 and looked up, and the result is checked against the table itself. Any mismatch
 * prints a message and aborts.
 */
#include "app/backend/DataImporter.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/QRCode.h"
#include "app/shell/locations/LocationTableViewController.h"
#include "emulator/generate/ContentTables.h"
#include "platform/device/QrDecoder.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using nlohmann::json;

void fail(const QString& what) {
    std::fprintf(stderr, "scanned_code: %s\n", qPrintable(what));
    std::abort();
}

// The demo's QR codes, imported from a list of the server's shape into a scratch store.
void setUpStore() {
    // The folder is static, so it is created once and removed only when the process ends;
    // memory-backed /dev/shm is used when writable, else the system temporary folder.
    static const QString memoryFolder = QStringLiteral("/dev/shm");
    static QTemporaryDir folder(QFileInfo(memoryFolder).isWritable()
                                    ? memoryFolder + QStringLiteral("/folioro-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/folioro-fuzz-XXXXXX"));
    if (!folder.isValid()) {
        fail(QStringLiteral("no temporary folder"));
    }
    Error error;
    std::unique_ptr<store::Store> opened =
        store::Store::open(folder.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    if (!opened) {
        fail(error.logText());
    }
    store::Store::setDefaultStore(std::move(opened));
    json items = json::array();
    // Ids go out as strings counting up from 501: the first row gets "501", the second "502".
    int id = 501;
    for (const emulator::tables::QrCodeRow& row : emulator::tables::qrCodes()) {
        items.push_back({{"id", std::to_string(id++)}, {"url", row.text}, {"name", row.name}});
    }
    if (!DataImporter::importQRCodesListWithJSON(json{{"items", items}})) {
        fail(QStringLiteral("cannot import the codes"));
    }
}

}  // namespace

// A scanned (or typed) code's text, looked up among the stored codes the way the locations list looks it up: only
// the exact text of a stored code finds it, whatever the input holds (quotes, wildcards, control characters, invalid
// UTF-8, more than the scanner would ever pass on).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs setUpStore() only for the first input; every later input reuses
    // that store.
    static const bool ready = [] {
        setUpStore();
        return true;
    }();
    (void)ready;
    // Invalid UTF-8 sequences become replacement characters here, so every check below compares
    // this decoded text, not the raw bytes.
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    QRCode* found = LocationTableViewController::storedCodeForScannedText(text);
    if (found && found->text() != text) {
        fail(QStringLiteral("a code was found for a text that is not its own"));
    }
    if (found && text.toUtf8().size() > device::kMaxQrTextBytes) {
        fail(QStringLiteral("a text beyond the limit found a code"));
    }
    // Worked out from the table, not the store, so a lookup that misses a stored text or finds a
    // foreign one both fail below.
    bool stored = false;
    for (const emulator::tables::QrCodeRow& row : emulator::tables::qrCodes()) {
        stored = stored || text == QString::fromUtf8(row.text);
    }
    if (stored != (found != nullptr)) {
        fail(QStringLiteral("a stored code's own text did not find it"));
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    std::vector<QByteArray> seeds;
    for (const emulator::tables::QrCodeRow& row : emulator::tables::qrCodes()) {
        const QByteArray text(row.text);
        seeds.push_back(text);
        seeds.push_back(text + ' ');
        seeds.push_back(text.toUpper());
        // For a text "ABC" these give "AB%" and "AB_", wildcards that must not find "ABC".
        seeds.push_back(text.left(text.size() - 1) + '%');
        seeds.push_back(text.left(text.size() - 1) + '_');
    }
    seeds.push_back("%");
    seeds.push_back("' OR '1'='1");
    // The explicit length keeps the trailing NUL byte in the seed.
    seeds.push_back(QByteArray("FOLIORO-DEMO-SERVICE\0", 21));
    seeds.push_back(QByteArray("\xff\xfe\xc3", 3));
    // One byte over the limit.
    seeds.push_back(QByteArray(device::kMaxQrTextBytes + 1, 'x'));
    return seeds;
}
