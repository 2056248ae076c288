#pragma once

#include <QByteArray>
#include <QString>

class File;
class ShareFile;

// One attachment of a share mail: the file's bytes, its type and the name it carries in the mail. The bytes are read
// when asked for, not when the attachment is made: a mail is checked for missing files before its recipients are
// asked, and that check must not read every document into memory.
class MailAttachment {
public:
    // The downloaded document, named after its title.
    explicit MailAttachment(const File* file);
    // The item's exported copy when it has one, else its downloaded document; named after the item's title.
    explicit MailAttachment(const ShareFile* shareFile);

    QString fileName() const { return m_fileName; }
    // The file's contents as they are now; empty without data.
    QByteArray attachmentData() const;
    QString mimeType() const { return m_mimeType; }
    // False when the file is not on the device (or cannot be opened): then there is nothing to attach.
    bool hasData() const { return !m_path.isEmpty(); }

    // "<title>.<extension of the server address>", from texts of the server: without the characters a file name
    // must not hold, without control characters and leading dots, of bounded length, never empty.
    static QString attachmentFileName(const QString& title, const QString& fileURL);

private:
    void createMailAttachment(const QString& title, const QString& fileURL, const QString& mimeType,
                              const QString& storedPath);

    QString m_fileName;
    QString m_path;  // the file in the container, set only when it could be opened
    QString m_mimeType;
};
