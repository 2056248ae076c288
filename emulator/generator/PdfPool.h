#pragma once

#include "emulator/generator/PdfFactory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace emulator {

// Thousands of demo documents at the cost of a dozen: a fixed set of distinct documents is rendered once, and
// document N is a copy of variant N % variantCount(). The variants differ in page count, page size and
// orientation, outline depth, named destinations (flat and split name trees), link kinds, and slideshow and
// video annotations, so that any few consecutive documents exercise the whole viewer.
//
// The slideshow and video annotations point at media files below the base address given to the constructor;
// assetPaths() lists them and assetContent() makes each file, so the generator can place them where the
// emulator serves that address.
class PdfPool {
public:
    explicit PdfPool(const QString& mediaBaseUrl);

    // Renders every variant; needs a QGuiApplication. False with `error` set when one cannot be rendered.
    bool build(QString* error = nullptr);
    bool isBuilt() const { return !m_bytes.empty(); }

    int variantCount() const { return static_cast<int>(m_variants.size()); }
    // The variant that document `documentIndex` (>= 0) copies.
    int variantIndex(int documentIndex) const;
    // The spec behind document `documentIndex`: its page count, outline, destinations, links and media links.
    const PdfSpec& variantFor(int documentIndex) const;
    // The bytes of document `documentIndex`; empty before build().
    QByteArray bytesFor(int documentIndex) const;

    // Writes document `index` (>= 0) to `path`, replacing it. A plain write rather than an atomic one: the
    // generator fills a fresh folder and speed matters more than surviving a crash half-way.
    bool writeDocument(int index, const QString& path, QString* error = nullptr) const;

    // Media files referenced by the variants, relative to the base address, sorted: .jpg and .png images for
    // slideshows, .avi films and .wav sound for videos.
    QStringList assetPaths() const { return m_assetPaths; }
    // The content of one of assetPaths() or serviceStreams() (empty for any other path). Deterministic.
    static QByteArray assetContent(const QString& path);
    // For one of those that is a film, the same clip as a WebM file for web pages (empty for any other path).
    // Takes a moment to encode: callers keep what it answers. Deterministic.
    static QByteArray assetWebFilm(const QString& path);

    // Ids of the video-service links of the variants, sorted. The links name no file: the app asks a stream
    // resolver for the id's streams.
    QStringList serviceVideoIds() const { return m_serviceVideoIds; }
    // What the resolver answers for every one of those ids: Motion-JPEG clips, relative to the base address, by
    // the video platform's quality code ("18" the medium, "36" the small picture).
    struct ServiceStream {
        QString quality;
        QString path;
    };
    static std::vector<ServiceStream> serviceStreams();

    // The variant specs alone, without rendering; `assetPaths` receives the media files they reference and
    // `serviceVideoIds` the ids of their video-service links.
    static std::vector<PdfSpec> makeVariants(const QString& mediaBaseUrl, QStringList* assetPaths = nullptr,
                                             QStringList* serviceVideoIds = nullptr);

private:
    std::vector<PdfSpec> m_variants;
    std::vector<QByteArray> m_bytes;
    QStringList m_assetPaths;
    QStringList m_serviceVideoIds;
};

}  // namespace emulator
