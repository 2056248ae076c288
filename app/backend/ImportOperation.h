#pragma once

#include "platform/core/Error.h"
#include "platform/core/Operation.h"

#include <QString>

#include <functional>

// One category's file list as a unit of work on the category sync's operation queue: it asks the REST client for
// the list of its category, which imports the answer, and reports the outcome. It runs asynchronously: the queue
// slot stays taken until the request has answered, so the queue's limit bounds the requests in flight.
//
// The completion and error blocks run on the main queue, before the operation's own completion block (set with
// setCompletionBlock), which a caller may use to learn that the operation left the queue also when it was
// cancelled before it started; a cancelled operation calls neither block. An operation already under way when it
// is cancelled lets its request and import finish, so a category is always imported whole or not at all.
class ImportOperation final : public dispatch::Operation {
public:
    ImportOperation(QString categoryID, std::function<void()> completion,
                    std::function<void(const Error& error)> failure);

    const QString& categoryID() const { return m_catID; }

protected:
    void main() override;

private:
    void report(std::function<void()> block);

    QString m_catID;
    std::function<void()> m_completionBlock;
    std::function<void(const Error&)> m_errorBlock;
};
