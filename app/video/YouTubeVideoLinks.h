#pragma once

#include "app/video/YouTubeRecords.h"

#include <QString>
#include <QUrl>

#include <optional>

// The addresses and the mail text the video detail screen makes from a video record, which comes from the proxy and
// so is outside input: a video id becomes part of the player's address only when it has the shape of one, and the
// mail's HTML never carries the record's markup or an address of another kind than http or https.
namespace youtubelinks {

// Letters, digits, "_" and "-", 1 to 64 of them.
bool isValidVideoId(const QString& videoId);

// "<embed base>/embed/<id>?autoplay=1" on the embed host's root; none for an id of another shape or a base that is
// not an absolute http or https address.
std::optional<QUrl> embedPlayerUrl(const QUrl& embedBase, const QString& videoId);

// What the player's web view does with a navigation it is asked for.
enum class PlayerNavigation {
    Load,         // stays in the player: a page of the embed host
    OpenOutside,  // a web or mail address elsewhere: the system browser or mail program
    Refuse,       // anything else (files, scripts, data, unknown schemes)
};

// The player page stays on the embed host (same scheme, host and port as `embedBase`); other web links leave the
// app, everything else goes nowhere.
PlayerNavigation playerNavigation(const QUrl& embedBase, const QUrl& target);

// The video's web address when it is an absolute http or https address; empty otherwise.
QString shareableAddress(const QString& url);

// The share mail's HTML body: a link with the escaped title as its text and the shareable address (escaped for a
// single-quoted attribute) as its target; an empty target when the video has no shareable address.
QString shareMailBody(const YouTubeVideo& video);

}  // namespace youtubelinks
