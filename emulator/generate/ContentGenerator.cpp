#include "emulator/generate/ContentGenerator.h"

namespace emulator {

bool generateContent(const QString&, const GenerateOptions&, QString* error) {
    *error = QStringLiteral("not available yet");
    return false;
}

}  // namespace emulator
