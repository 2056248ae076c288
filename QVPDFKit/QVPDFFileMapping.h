#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

class QFile;

// One read-only mapping of a document file, shared by every engine of this process that reads the file: the
// document's object engine, its pixel engine and the background reader of annotations.
//
// Each mapping of a file counts the pages it touched in the process's resident memory, however many other mappings
// of the same file touched the same pages: three engines reading a large photo document through three mappings
// showed three times its size as resident. Holders keep the mapping alive; the process keeps none of its own, so the
// last holder's release unmaps the file.
//
// A mapping is shared only with an opening of the same file as it was mapped: downloads replace a document by
// renaming a new file into its place, and an opening after that gets a mapping of the new file, while the holders of
// the old one keep reading the bytes they started with.
class QVPDFFileMapping {
public:
    // The mapping of the file at `localFilePath` (an absolute path), shared with every holder of a mapping of that same
    // file; empty when the file cannot be opened, is empty, or cannot be mapped. Any thread.
    static std::shared_ptr<const QVPDFFileMapping> forFile(const QString& localFilePath);

    ~QVPDFFileMapping();
    QVPDFFileMapping(const QVPDFFileMapping&) = delete;
    QVPDFFileMapping& operator=(const QVPDFFileMapping&) = delete;

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // The bytes in place (no copy); they live as long as this mapping.
    QByteArray bytes() const { return QByteArray::fromRawData(m_data, qsizetype(m_size)); }

private:
    QVPDFFileMapping() = default;

    std::unique_ptr<QFile> m_file;
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};
