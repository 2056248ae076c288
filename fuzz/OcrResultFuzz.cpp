#include "app/leads/ocr/BusinessCardResult.h"
#include "app/leads/ocr/Task.h"
#include "emulator/generator/BusinessCardFactory.h"

#include "fuzz/FuzzTarget.h"

// The OCR service's answers as the card reading takes them: every status reply through the task reader, the result
// through the business-card reader and its mapping onto the form's fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    if (const std::optional<Task> task = Task::initWithData(input)) {
        (void)task->isActive();
    }
    if (const std::optional<BusinessCardResult> result = readBusinessCardResult(input)) {
        CardFields fields;
        fields.company = QStringLiteral("Typed");
        applyBusinessCardResult(*result, fields);
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    const QByteArray card = emulator::businessCardXml(emulator::fixtureBusinessCard());
    std::vector<QByteArray> seeds{
        card,
        card.left(card.size() / 2),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n  <task id=\"task-1\" "
                          "registrationTime=\"2026-12-14T09:00:00Z\" statusChangeTime=\"2026-12-14T09:00:01Z\" "
                          "status=\"Submitted\" filesCount=\"1\" credits=\"1\" estimatedProcessingTime=\"1\"/>\n"
                          "</response>\n"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n  <task id=\"task-1\" "
                          "status=\"Completed\" resultUrl=\"http://127.0.0.1:4000/result/task-1\"/>\n</response>\n"),
        QByteArrayLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<error><message>Unauthorized</message></error>\n"),
    };
    emulator::BusinessCardFixture other = emulator::fixtureBusinessCard();
    other.addressLines = {QString(), QStringLiteral("Zeile & <Zwei>"), QStringLiteral("\r")};
    seeds.push_back(emulator::businessCardXml(other));
    // Marks that turn text round, separators and C1 controls, which XML lets through and the fields must not take.
    other.name = QStringLiteral("\u202Eanna\u2066x\u2069\u0085\u2028");
    seeds.push_back(emulator::businessCardXml(other));
    return seeds;
}
