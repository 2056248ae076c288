#pragma once

#include <QByteArray>
#include <QString>

class File;
class ShareFile;

// One attachment of a share mail: the file's bytes, its type and the name it carries in the mail.
class MailAttachment {
public:
    // The downloaded document, named after its title.
    explicit MailAttachment(const File* file);
    // The item's exported copy when it has one, else its downloaded document; named after the item's title.
    explicit MailAttachment(const ShareFile* shareFile);

    QString fileName() const { return m_fileName; }
    QByteArray attachmentData() const { return m_attachmentData; }
    QString mimeType() const { return m_mimeType; }
    // False when the file is not on the device (or cannot be read): then there is nothing to attach.
    bool hasData() const { return m_hasData; }

    // "<title>.<extension of the server address>", from texts of the server: without the characters a file name
    // must not hold, without control characters and leading dots, of bounded length, never empty.
    static QString attachmentFileName(const QString& title, const QString& fileURL);

private:
    void createMailAttachment(const QString& title, const QString& fileURL, const QString& mimeType,
                              const QString& storedPath);

    QString m_fileName;
    QByteArray m_attachmentData;
    QString m_mimeType;
    bool m_hasData = false;
};
