#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace device {

// Hands an address to the desktop, which opens it in the program the user chose for its kind (web browser, mail
// program, telephony). Only http, https, mailto and tel addresses ever leave the app: anything else could make the
// desktop run a program or open a local file on a document's say-so. The program is started with an argument
// list, never through a shell, so nothing in the address is read as a command.
class SystemOpener {
public:
    // Starts `program` with `arguments` without waiting for it; answers whether it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    inline static constexpr char kProgram[] = "xdg-open";

    // What of `url` may be handed to the desktop: a valid address of one of the four schemes, with a host for
    // http and https and without user name or password in it (credentials never travel inside an address); of a
    // mailto address only its recipients, subject and body (MailtoFilter). Nothing when it may not go at all.
    static std::optional<QUrl> outwardAddress(const QUrl& url);
    // Whether anything of `url` may be handed to the desktop.
    static bool isAllowed(const QUrl& url);

    // Hands what may go of `url` to the desktop; false (and logged) when refused or when nothing started. Every
    // address the app hands to the system goes through here.
    static bool openURL(const QUrl& url);

    // Hands a stored document to the desktop, which opens it in the program the user chose for its kind; the one
    // exception to the addresses above, made for the user's own request to open a document elsewhere. Only an
    // absolute path to an existing regular file that nobody may execute, and not of a kind the desktop runs
    // itself (launcher entries), is handed over; false (and logged) otherwise or when nothing started.
    static bool openFile(const QString& path);

    // Tests see what would be started instead of starting it; an empty launcher restores the real one.
    static void setLauncher(Launcher launcher);
};

}  // namespace device
