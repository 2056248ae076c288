#pragma once

#include <QString>

#include <string>

namespace emulator {

struct GenerateOptions {
    int documents = 60;
    int locales = 3;
    quint32 seed = 1;
    // Where the content will be served. Slideshow and video links inside the PDFs, and the asset addresses
    // that the app matches them with, are absolute and name this address, so serve the folder on this port
    // for the annotations to load.
    QString baseUrl = QStringLiteral("http://127.0.0.1:8470");
    // The smallest app version the server accepts; empty takes appVersion(), so that the app built beside this
    // emulator is never told to update.
    std::string minimumVersion;
};

// The version of the app built from the same source tree as this emulator.
std::string appVersion();

inline constexpr int kMaximumGeneratedDocuments = 100000;

// The file of a content folder that holds the demo's walk past one customer site and one beacon, in the form the
// app's FOLIORO_LOCATION_SCRIPT reads.
inline constexpr const char* kLocationScriptFile = "location-script.json";

// Writes a complete content folder (content.json, the files it names and the demo's walk) into `directory`, which must
// be empty, missing, or an earlier content folder (whose generated parts are replaced). The same options give the same
// bytes. Paints PDFs and pictures, so a QGuiApplication must exist.
bool generateContent(const QString& directory, const GenerateOptions& options, QString* error);

}  // namespace emulator
