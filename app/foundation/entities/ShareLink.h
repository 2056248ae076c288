#pragma once

#include "platform/core/Clock.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

class ShareFile;

// One signed link that was sent.
class ShareLink final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kUrl, kUuid, kRecipients, kDate, kRead, kSynced, kReminderDue };
    enum Relation { kShareFile };

    static QString entityName();
    // Its factory makes ShareLink objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    // The server names links by text, unlike every other record.
    QString cmsID() const;
    void setCmsID(const QString& value);

    QString url() const;
    void setUrl(const QString& value);
    QString uuid() const;
    void setUuid(const QString& value);
    QString recipients() const;
    void setRecipients(const QString& value);
    QDateTime date() const;
    void setDate(const QDateTime& value);

    // The server reports the link as opened.
    bool read() const;
    void setRead(bool value);

    bool synced() const;
    void setSynced(bool value);

    // When the reminder about the unopened link is due; invalid while none is scheduled. Kept in the store so that a
    // reminder outlives a restart of the app, whose notification centre forgets what it was about to show.
    QDateTime reminderDue() const;
    void setReminderDue(const QDateTime& value);

    ShareFile* shareFile() const;
    void setShareFile(ShareFile* value);

    // Life cycle (ShareLinkLifecycle.cpp).

    // A new link of `shareFile` in the default context, dated now, saved; its uuid and address come with the
    // signed address. Null without an item.
    static ShareLink* shareLinkWithShareFile(ShareFile* shareFile, dispatch::Clock& clock = dispatch::Clock::system());
    // Withdraws the link's pending reminder; one already shown stays.
    void prepareForDeletion() override;
};
