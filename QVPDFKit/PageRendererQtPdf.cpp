#include "QVPDFKit/PageRendererQtPdf.h"

#include "QVPDFKit/QVPDFEngines.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <link.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

QPdfDocumentRenderOptions::RenderFlags flagsFor(int quality) {
    // Highlights, notes and ink that other tools put on the page belong to what the reader sees.
    QPdfDocumentRenderOptions::RenderFlags flags = QPdfDocumentRenderOptions::RenderFlag::Annotations;
    if (quality <= PageRenderer::kQualityNone) {
        flags |= QPdfDocumentRenderOptions::RenderFlag::ImageAliased;
    }
    return flags;
}

// Two whole numbers whose product comes closest to `target`, the first within [low, high].
struct Factors {
    int first = 0;
    int second = 0;
};

Factors closestFactors(double target, int low, int high) {
    Factors best;
    double bestError = std::numeric_limits<double>::max();
    for (int first = low; first <= high; ++first) {
        const double second = std::round(target / first);
        if (second < 1 || second > std::numeric_limits<int>::max()) {
            continue;
        }
        const double error = std::abs(first * second - target);
        if (error < bestError) {
            bestError = error;
            best = {first, static_cast<int>(second)};
            if (error == 0) {
                break;
            }
        }
    }
    return best;
}

// Page bitmaps are megabytes each, made on the render threads and freed on the GUI thread, one per page turned. Left
// to the C library's allocator they would come, after the first, from the render threads' heaps (its threshold for
// giving a block a mapping of its own rises to the largest block freed), which keep what they once held: paging
// through a long document would grow the process by hundreds of megabytes that it never gives back. Each bitmap is
// therefore kept in an anonymous mapping of its own, which goes back to the system when the image goes; the
// allocator's settings, which the rest of the process relies on, stay as they are.
constexpr qsizetype kOwnMappingBytes = 256 * 1024;

// A fresh mapping is faulted in a page at a time as it is first written, and each fault of a 4 KB page is a trap to
// the kernel, which on a virtual machine costs tens of microseconds: the 1,300 faults of a page bitmap 1024 pixels
// across cost more CPU than drawing a page of text (40 ms against 1.7 ms for the same bitmap on 2 MB pages).
constexpr size_t kLargePage = size_t(2) << 20;

struct BitmapMapping {
    void* address = nullptr;
    size_t size = 0;
};

// The last bitmaps freed, kept for the next bitmap of the same size: one page's bitmap goes as the next one comes, and
// a kept mapping is written again without a fault, where a fresh one costs the kernel its large pages anew (zeroing
// them, and compacting memory to find them). Two at most, so that what the process keeps stays a few megabytes.
constexpr size_t kKeptBitmaps = 2;

std::mutex& keptBitmapsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<BitmapMapping>& keptBitmaps() {
    static std::vector<BitmapMapping> kept;
    return kept;
}

BitmapMapping takeKeptBitmap(size_t size) {
    std::lock_guard lock(keptBitmapsMutex());
    std::vector<BitmapMapping>& kept = keptBitmaps();
    for (auto mapping = kept.begin(); mapping != kept.end(); ++mapping) {
        if (mapping->size == size) {
            const BitmapMapping taken = *mapping;
            kept.erase(mapping);
            return taken;
        }
    }
    return {};
}

void unmap(void* info) {
    auto* mapping = static_cast<BitmapMapping*>(info);
    {
        std::lock_guard lock(keptBitmapsMutex());
        std::vector<BitmapMapping>& kept = keptBitmaps();
        if (mapping->size >= kLargePage) {
            kept.push_back(*mapping);
            mapping->size = 0;
            if (kept.size() > kKeptBitmaps) {
                *mapping = kept.front();
                kept.erase(kept.begin());
            }
        }
    }
    if (mapping->size > 0) {
        munmap(mapping->address, mapping->size);
    }
    delete mapping;
}

// A private mapping of at least `bytes` for a bitmap, its start on a 2 MB boundary and marked for the system's large
// pages, so that writing it costs a fault per 2 MB instead of one per 4 KB; where the system gives none, it stays a
// plain mapping. Only the rounded size is kept: the alignment's slack goes back at once. A kept bitmap's mapping of the
// same size is taken first; `zeroed` then clears it, as a fresh mapping is. Null address on failure.
BitmapMapping mapForBitmap(size_t bytes, bool zeroed) {
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    size_t size = (bytes + pageSize - 1) / pageSize * pageSize;
    // A tail past the last whole large page would still fault a page at a time (a quarter of a 1024-pixel page's
    // bitmap): it is rounded up to a large page too where that adds at most a quarter to the bitmap.
    if (const size_t whole = (size + kLargePage - 1) / kLargePage * kLargePage; whole - size <= size / 4) {
        size = whole;
    }
    if (const BitmapMapping kept = takeKeptBitmap(size); kept.address) {
        if (zeroed) {
            std::memset(kept.address, 0, kept.size);
        }
        return kept;
    }
    if (size < kLargePage) {
        void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return address == MAP_FAILED ? BitmapMapping{} : BitmapMapping{address, size};
    }
    void* reserved = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        return {};
    }
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
    if (aligned > start) {
        munmap(reserved, aligned - start);
    }
    if (const size_t after = start + size + kLargePage - (aligned + size); after > 0) {
        munmap(reinterpret_cast<void*>(aligned + size), after);
    }
    void* address = reinterpret_cast<void*>(aligned);
    // Advice only: without large pages the mapping works as any other.
    madvise(address, size, MADV_HUGEPAGE);
    return {address, size};
}

// An image of `size` in `format` on a mapping of its own, all bits zero (transparent for the ARGB formats) unless
// `cleared` is false for a caller that writes every byte itself; a plain image when it is small or no mapping could be
// made.
QImage mappedImage(const QSize& size, QImage::Format format, bool cleared = true) {
    const qsizetype bytesPerLine =
        ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    if (size.isEmpty() || bytes < kOwnMappingBytes) {
        QImage image(size, format);
        image.fill(0);
        return image;
    }
    const BitmapMapping mapping = mapForBitmap(size_t(bytes), cleared);
    if (!mapping.address) {
        QImage image(size, format);
        image.fill(0);
        return image;
    }
    return QImage(static_cast<uchar*>(mapping.address), size.width(), size.height(), bytesPerLine, format, unmap,
                  new BitmapMapping(mapping));
}

// `image` moved onto a mapping of its own when it is large; the engine's copy goes at once, on the thread that made
// it, whose heap then serves the next render with the same block.
QImage inOwnMapping(const QImage& image) {
    if (image.sizeInBytes() < kOwnMappingBytes || !image.colorTable().isEmpty()) {
        return image;
    }
    QImage mapped = mappedImage(image.size(), image.format(), false);
    if (mapped.bytesPerLine() != image.bytesPerLine()) {
        return image;
    }
    std::memcpy(mapped.bits(), image.constBits(), size_t(image.sizeInBytes()));
    mapped.setDevicePixelRatio(image.devicePixelRatio());
    return mapped;
}

// The render options that make the engine's clipped render draw the page over `pageSize` pixels, cut at `clip`
// (relative to the page's top left) into an image of clip's size.
//
// Qt PDF 6.4 builds the clipped render's matrix from three things: the page scale scaledSize / pagePointSize, the
// ratio (clip width - 1) / image width (it measures the clip with QRect::right()), and the engine's own page
// matrix, which maps the page onto its size in points cut down to whole points. Together a page of W points drawn
// this way spans  pageSize * floor(W) / W  pixels: short by up to a pixel per 100 points, which at 4096 pixels
// across moves marks at the far edges by several pixels, differently in each axis. The clip's size enters only
// the scale, its corner only the offset, so each axis is corrected on its own: scaled size times (clip size - 1)
// is chosen, in whole numbers, as close as may be to  pageSize * imageSize * W / floor(W).
std::optional<QPdfDocumentRenderOptions> clippedOptions(const QSizeF& points, const QSize& pageSize,
                                                        const QRect& clip) {
    const double widthPoints = std::trunc(static_cast<float>(points.width()));
    const double heightPoints = std::trunc(static_cast<float>(points.height()));
    if (widthPoints < 1 || heightPoints < 1) {
        return std::nullopt;
    }
    const auto axis = [](double pagePixels, int imagePixels, double size, double whole) {
        const double target = pagePixels * imagePixels * size / whole;
        // Clip lengths around the image's own give enough products to land within a millionth.
        return closestFactors(target, imagePixels, imagePixels * 3);
    };
    const Factors x = axis(pageSize.width(), clip.width(), points.width(), widthPoints);
    const Factors y = axis(pageSize.height(), clip.height(), points.height(), heightPoints);
    if (x.first == 0 || y.first == 0) {
        return std::nullopt;
    }
    QPdfDocumentRenderOptions options;
    options.setScaledSize(QSize(x.second, y.second));
    options.setScaledClipRect(QRect(clip.left(), clip.top(), x.first + 1, y.first + 1));
    return options;
}

}  // namespace

QImage QtPdfPageRenderer::render(const QVPDFPage& page, const QRect& pageRect, const QRect& region, int quality) const {
    const auto& engines = page.engines();
    if (!engines || !engines->pdfDocument() || region.isEmpty()) {
        return {};
    }
    QPdfDocument* document = engines->pdfDocumentForPage(page.pageNumber());
    const int index = page.pageNumber() - 1;
    const QRect visible = pageRect.intersected(region);
    if (visible.isEmpty()) {
        return mappedImage(region.size(), QImage::Format_ARGB32);
    }

    QImage pageImage;
    if (visible == pageRect) {
        // The whole page: the engine's plain render, which places and scales everything right. Its clipped render
        // mis-scales some images, so it serves only where a part of the page is wanted.
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(flagsFor(quality));
        pageImage = document->render(index, pageRect.size(), options);
    } else {
        std::optional<QPdfDocumentRenderOptions> options =
            clippedOptions(document->pagePointSize(index), pageRect.size(), visible.translated(-pageRect.topLeft()));
        if (!options) {
            return {};
        }
        options->setRenderFlags(flagsFor(quality));
        pageImage = document->render(index, visible.size(), *options);
    }
    if (pageImage.isNull()) {
        return {};
    }
    if (visible == region) {
        return inOwnMapping(pageImage);
    }
    // A page smaller than the slot: moved into place row by row, the rest left transparent.
    QImage canvas = mappedImage(region.size(), pageImage.format());
    const QPoint at = visible.topLeft() - region.topLeft();
    const qsizetype rowBytes = qsizetype(pageImage.width()) * 4;
    for (int y = 0; y < pageImage.height(); ++y) {
        std::memcpy(canvas.scanLine(y + at.y()) + qsizetype(at.x()) * 4, pageImage.constScanLine(y), size_t(rowBytes));
    }
    return canvas;
}

// The engine's memory, kept by the process.
//
// The PDF engine inside Qt PDF runs its own allocator. It parses a page into many small objects and frees them all
// when the page is closed, which Qt PDF does after every render; the allocator then hands the emptied spans of its
// memory back to the system with madvise(MADV_DONTNEED), tens of times per page, and faults them in again on the
// next page. Each such call flushes the address space's TLB, which on a virtual machine costs far more than the
// page's drawing: a thousand pages of text spent three times their user time in the kernel. The calls that come
// from the engine are answered here by zeroing the range in place, which is what the engine may rely on afterwards
// (released private anonymous memory reads back as zeros), so the memory stays with the process and is reused by
// the next page. Calls from anywhere else go to the system unchanged.
//
// Sanitizer runtimes watch madvise themselves; their builds leave it alone. GCC says so with its macros, clang
// only through __has_feature; the sanitizer builds, which compile the kit without instrumentation, by a definition.
#if defined(FOLIORO_SANITIZER_RUNTIME)
#define FOLIORO_KEEPS_ENGINE_MEMORY 0
#endif
#if defined(__has_feature) && !defined(FOLIORO_KEEPS_ENGINE_MEMORY)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FOLIORO_KEEPS_ENGINE_MEMORY 0
#endif
#endif
#if !defined(FOLIORO_KEEPS_ENGINE_MEMORY)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FOLIORO_KEEPS_ENGINE_MEMORY 0
#else
#define FOLIORO_KEEPS_ENGINE_MEMORY 1
#endif
#endif
#if FOLIORO_KEEPS_ENGINE_MEMORY
namespace {

std::atomic<std::uint64_t> keptReleases{0};

// Where Qt PDF's loaded segments lie.
struct EngineRange {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
};

// The address range of Qt PDF's loaded segments, found once by the library's name (a data symbol's address could
// lie in the executable, copied there by the linker).
EngineRange engineRange() {
    EngineRange found;
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            if (!object->dlpi_name || !std::strstr(object->dlpi_name, "libQt6Pdf.so")) {
                return 0;
            }
            EngineRange range{std::numeric_limits<std::uintptr_t>::max(), 0};
            for (int index = 0; index < object->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[index];
                if (segment.p_type == PT_LOAD) {
                    const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
                    range.first = std::min(range.first, start);
                    range.last = std::max(range.last, std::uintptr_t(start + segment.p_memsz));
                }
            }
            *static_cast<EngineRange*>(data) = range;
            return 1;
        },
        &found);
    return found;
}

// The engine releases one span at a time; anything larger is not the per-page churn and goes to the system.
constexpr size_t kMaxKeptRelease = size_t(2) << 20;

}  // namespace

extern "C" int madvise(void* address, size_t length, int advice) noexcept {
    if (advice == MADV_DONTNEED && length <= kMaxKeptRelease) {
        static const EngineRange engine = engineRange();
        const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        if (engine.first <= caller && caller < engine.last) {
            std::memset(address, 0, length);
            keptReleases.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
    }
    return static_cast<int>(syscall(SYS_madvise, address, length, advice));
}

// The engine's large buffers, kept by the process too.
//
// A decoded image or a page-sized buffer is too large for the engine's pooled spans: it maps one of its own for it and
// unmaps it when the page closes, and it tries several mappings before one lands where its alignment wants. A page of
// photographs made about a dozen such mappings, every one of them faulted in page by page, which put about a third of
// the photo class's time in the kernel. Mappings the engine made read-write, private and anonymous, of a megabyte or
// more, are followed here; when the engine unmaps one whole it is kept (a few, up to a budget), and the engine's next
// request of the same length gets it back made writable and zeroed again, as a fresh mapping would be. Anything else,
// and any call from elsewhere, goes to the system unchanged.
namespace {

constexpr size_t kMinKeptMapping = size_t(1) << 20;
constexpr size_t kMaxKeptMappingBytes = size_t(64) << 20;
constexpr int kKeptMappingSlots = 8;
// The engine places its buffers on 2 MiB boundaries: it unmaps a mapping that lands elsewhere at once, unused, and
// asks again. Only a mapping it kept is worth keeping; handing back one it refused would only be refused again.
constexpr std::uintptr_t kEngineAlignment = std::uintptr_t(2) << 20;
// Mappings of the engine handed out and not yet unmapped; one past this many is simply not followed.
constexpr int kFollowedMappings = 64;

std::atomic<std::uint64_t> keptMappings{0};

struct Mapping {
    std::uintptr_t start = 0;
    size_t length = 0;
    std::uint64_t age = 0;
};

// Called from any thread the engine runs on, and from inside mmap and munmap, so no allocation and no Qt: fixed
// tables under a spin lock held for a few comparisons.
class EngineMappings {
public:
    // A kept mapping of exactly `length`, no longer kept nor followed, or null.
    void* take(size_t length) {
        const Lock lock(m_busy);
        for (Mapping& slot : m_kept) {
            if (slot.length == length) {
                const Mapping found = slot;
                slot = {};
                m_keptBytes -= found.length;
                return reinterpret_cast<void*>(found.start);
            }
        }
        return nullptr;
    }

    void follow(void* address, size_t length) {
        const Lock lock(m_busy);
        followLocked(reinterpret_cast<std::uintptr_t>(address), length);
    }

    // Whether an unmapping of [address, address + length) is kept. `evicted` is set to a kept mapping that must now
    // really go (its length zero when none does).
    bool keep(void* address, size_t length, Mapping* evicted) {
        const auto start = reinterpret_cast<std::uintptr_t>(address);
        const std::uintptr_t end = start + length;
        const Lock lock(m_busy);
        *evicted = {};
        bool whole = false;
        for (Mapping& live : m_live) {
            if (live.length == 0) {
                continue;
            }
            const std::uintptr_t liveEnd = live.start + live.length;
            if (live.start == start && live.length == length) {
                whole = true;
                live = {};
            } else if (start <= live.start && live.start < end) {
                // The engine trims the front of a mapping it made larger than it needs, to align it.
                live.length = liveEnd > end ? liveEnd - end : 0;
                live.start = liveEnd > end ? end : 0;
            } else if (live.start < start && start < liveEnd) {
                // ... or its back.
                live.length = start - live.start;
            }
        }
        if (!whole || length < kMinKeptMapping || length > kMaxKeptMappingBytes || start % kEngineAlignment != 0) {
            return false;
        }
        Mapping* slot = nullptr;
        for (Mapping& candidate : m_kept) {
            if (candidate.length == 0) {
                slot = &candidate;
                break;
            }
        }
        if (!slot || m_keptBytes + length > kMaxKeptMappingBytes) {
            // The oldest kept mapping makes room.
            slot = &m_kept[0];
            for (Mapping& candidate : m_kept) {
                if (candidate.length != 0 && candidate.age < slot->age) {
                    slot = &candidate;
                }
            }
            *evicted = *slot;
            m_keptBytes -= slot->length;
            *slot = {};
            if (m_keptBytes + length > kMaxKeptMappingBytes) {
                return false;
            }
        }
        *slot = {start, length, ++m_clock};
        m_keptBytes += length;
        return true;
    }

private:
    struct Lock {
        explicit Lock(std::atomic_flag& busy) : flag(busy) {
            while (flag.test_and_set(std::memory_order_acquire)) {
                sched_yield();
            }
        }
        ~Lock() { flag.clear(std::memory_order_release); }
        std::atomic_flag& flag;
    };

    void followLocked(std::uintptr_t start, size_t length) {
        for (Mapping& live : m_live) {
            if (live.length == 0) {
                live = {start, length, 0};
                return;
            }
        }
    }

    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
    Mapping m_live[kFollowedMappings] = {};
    Mapping m_kept[kKeptMappingSlots] = {};
    size_t m_keptBytes = 0;
    std::uint64_t m_clock = 0;
};

EngineMappings& engineMappings() {
    static EngineMappings mappings;
    return mappings;
}

bool calledByEngine(const void* returnAddress) {
    static const EngineRange engine = engineRange();
    const auto caller = reinterpret_cast<std::uintptr_t>(returnAddress);
    return engine.first <= caller && caller < engine.last;
}

bool isPlainBuffer(int protection, int flags, int fd, off_t offset) {
    return protection == (PROT_READ | PROT_WRITE) && flags == (MAP_PRIVATE | MAP_ANONYMOUS) && fd == -1 && offset == 0;
}

void* mapFor(const void* caller, void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    const bool followed =
        length >= kMinKeptMapping && isPlainBuffer(protection, flags, fd, offset) && calledByEngine(caller);
    if (followed) {
        if (void* kept = engineMappings().take(length)) {
            // The engine may have closed guard pages inside it.
            if (syscall(SYS_mprotect, kept, length, PROT_READ | PROT_WRITE) == 0) {
                std::memset(kept, 0, length);
                engineMappings().follow(kept, length);
                keptMappings.fetch_add(1, std::memory_order_relaxed);
                return kept;
            }
            syscall(SYS_munmap, kept, length);
        }
    }
    void* made = reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    if (followed && made != MAP_FAILED) {
        engineMappings().follow(made, length);
    }
    return made;
}

}  // namespace

// The engine asks for its buffers by the 64-bit name; both names are the same call on this platform.
extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    return mapFor(__builtin_return_address(0), address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) noexcept {
    return mapFor(__builtin_return_address(0), address, length, protection, flags, fd, off_t(offset));
}

extern "C" int munmap(void* address, size_t length) noexcept {
    // Every unmapping of the engine's is looked at, the small ones too: trimming a followed mapping shortens it.
    if (calledByEngine(__builtin_return_address(0))) {
        Mapping evicted;
        const bool kept = engineMappings().keep(address, length, &evicted);
        if (evicted.length != 0) {
            syscall(SYS_munmap, evicted.start, evicted.length);
        }
        if (kept) {
            return 0;
        }
    }
    return static_cast<int>(syscall(SYS_munmap, address, length));
}

std::uint64_t QtPdfPageRenderer::engineReleasesKept() {
    return keptReleases.load(std::memory_order_relaxed);
}

std::uint64_t QtPdfPageRenderer::engineMappingsReused() {
    return keptMappings.load(std::memory_order_relaxed);
}
#else
std::uint64_t QtPdfPageRenderer::engineMappingsReused() {
    return 0;
}

std::uint64_t QtPdfPageRenderer::engineReleasesKept() {
    return 0;
}
#endif

bool QtPdfPageRenderer::keepsEngineMemory() {
    return FOLIORO_KEEPS_ENGINE_MEMORY != 0;
}
