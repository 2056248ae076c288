#pragma once

#include <QString>

namespace emulator {

struct GenerateOptions {
    int documents = 60;
    int locales = 3;
    quint32 seed = 1;
};

// Writes a complete content folder (content.json and the files it names) into `directory`.
bool generateContent(const QString& directory, const GenerateOptions& options, QString* error);

}  // namespace emulator
