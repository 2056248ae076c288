#pragma once

#include <QString>

#include <vector>

namespace emulator {

// The app's PDF kit turns a page's link annotations into slideshows and video players by looking at the link's
// URI alone, so these helpers are the only place where generated documents spell those URIs. Every helper
// answers an empty string when its input could not be written so that the app reads it back unchanged (see the
// notes on each); callers treat an empty answer as a programming error in their content tables.
//
// Asset paths are relative to the emulator's base address and limited to letters, digits and "._~-/" with no
// empty or ".." segment: the slideshow format uses ";" as separator, "%3B" as an alternative separator and
// "?tapAction=" as a marker, and the video format rewrites every "http://" inside the address, so anything beyond
// plain path characters could change how the app splits or rewrites the text.
//
// The base address must be http or https with a host, and have no query, fragment or user information.

// Slideshow URI:
//
//   img://<entry>;<entry>;...        images shown from the first to the last
//   revimg://<entry>;<entry>;...     the same list run backwards (the first entry stands at the right end)
//
// An entry is a full address ("http://host:port/base/media/slides/a.jpg") or a bare file name ("b.jpg") that the
// app resolves against the directory of the nearest earlier full entry. The helper writes a full address for the
// first image and whenever the directory changes, and bare names otherwise, so both forms occur. An entry may end
// in "?tapAction=<address>": tapping that image opens the address.
//
// Two markers may appear anywhere in the text: "zIndex=<one digit>" (stacking order among the page's slideshows)
// and "transparent" (no white background behind the images). The app also loads each image with the entry's text
// as it stands, so the markers are written as a query on the last entry ("...c.jpg?zIndex=3&background=transparent"):
// an HTTP server ignores the query, while a marker written as an entry of its own would become an image that
// cannot load. The first image, the one shown first, stays a plain address.
struct SlideImage {
    QString path;  // relative to the base address, e.g. "media/slides/slide-01.jpg"
    // Optional address opened when the image is tapped: printable ASCII without ";", "%3B" or any of the app's
    // markers ("?tapAction=", "img://", "zIndex=", "transparent").
    QString tapAction;
};

struct SlideshowOptions {
    bool reversed = false;
    int zIndex = -1;  // 0 to 9; -1 writes no marker
    bool transparent = false;
};

QString slideshowUri(const QString& baseUrl, const std::vector<SlideImage>& images,
                     const SlideshowOptions& options = {});

// Video URI for a media file served by the emulator:
//
//   video://<host>[:<port>]/<base path>/<path>[?autoplay=1][&loop=1]
//
// The app removes every "http://" and "https://" from such an address and then replaces "video://" by "http://",
// so the file is always fetched over plain HTTP from the same host, port and path; an https base address loses
// its TLS. "autoplay=1" starts playback whenever the page comes into view and "loop=1" restarts at the end (both
// are case-sensitive substring tests in the app). The app's offline lookup matches the stored copy by the address
// without its extension, which a query defeats, so the flags are best left off where offline play matters.
//
// The app takes a link for the video service only by the service's hosts or a path ending in "youtube" with a
// "v" query item, so any asset path (a "media/your-story.wav" too) is played as a film.
struct VideoOptions {
    bool autoplay = false;
    bool loop = false;
};

QString videoUri(const QString& baseUrl, const QString& path, const VideoOptions& options = {});

// Link to the video service, played by id through the app's stream resolver:
//
//   <base>youtube?v=<id>[&autoplay=1][&loop=1]
//
// The path ending in "youtube" with a "v" query item selects the service path in the app. The app takes the id as the
// first run of word characters and "-" that follows "v/", "be/", "embed/", "?v=" or "&v=" anywhere in the
// address, so the id sits behind "?v=" and nothing before it may end in those markers (a path ".../youtube/watch"
// would hand over "watch"); the helper checks this with the app's own pattern. The id is letters, digits, "_"
// and "-".
QString videoServiceUri(const QString& baseUrl, const QString& videoId, const VideoOptions& options = {});

// Whether a link URI is one that the helpers above write (by prefix or, for the video service, by its marker).
bool isSlideshowUri(const QString& uri);
bool isVideoUri(const QString& uri);

}  // namespace emulator
