#pragma once

#include <QSizeF>
#include <QtGlobal>

#include <memory>
#include <optional>

// How the paging strip lays out pages for an interface orientation (1, 2 portrait; 3, 4 landscape; 0 unknown):
// the slot width of each page, the strip's size, where a page sits in its slot and how far it zooms, and which
// page a rotation or jump lands on. Layouts are stateless; the variants override every hook.
class QVPDFLayout {
public:
    struct RenderviewSettings {
        int pdfOrientation = 2;
        // None: the render view keeps the zoom range it has.
        std::optional<double> minimumZoomScale;
        std::optional<double> maximumZoomScale;
    };

    virtual ~QVPDFLayout() = default;

    static std::unique_ptr<QVPDFLayout> layout();

    static bool isPortrait(qint64 orientation) { return orientation == 1 || orientation == 2; }
    static bool isLandscape(qint64 orientation) { return orientation == 3 || orientation == 4; }

    // What configureRenderview sets on the render view of `pageNumber`.
    virtual RenderviewSettings renderviewSettings(int pageNumber, qint64 orientation) const;
    // Width of the page's slot on the strip for a paging scroll view `scrollViewWidth` wide.
    virtual double pageWidthForOrientation(qint64 orientation, double scrollViewWidth, int pageNumber) const;
    // The whole strip for `pageCount` pages in a paging scroll view of `scrollViewSize`.
    virtual QSizeF contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                                  int pageCount) const;
    // The page to show after a rotation or a jump to `pageNumber`.
    virtual int willAnimateRotationPageCorrection(int pageNumber, qint64 orientation) const;

    // The strip for the open document's page count.
    QSizeF contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation) const;

    // Sets the alignment first, then the zoom range where the layout has one. Works on any render view that
    // offers pageNumber(), changePDFOrientation(int), setMinimumZoomScale(double) and setMaximumZoomScale(double).
    template <typename RenderView>
    void configureRenderview(RenderView& renderView, qint64 orientation) const {
        const RenderviewSettings settings = renderviewSettings(renderView.pageNumber(), orientation);
        renderView.changePDFOrientation(settings.pdfOrientation);
        if (settings.minimumZoomScale) {
            renderView.setMinimumZoomScale(*settings.minimumZoomScale);
        }
        if (settings.maximumZoomScale) {
            renderView.setMaximumZoomScale(*settings.maximumZoomScale);
        }
    }

protected:
    // The sum of the slot widths, plus the width of page 2's slot once more for an even page count in
    // landscape when `padEvenLandscape`, so that the last pair's empty half still has room.
    QSizeF stripSize(const QSizeF& scrollViewSize, qint64 orientation, int pageCount, bool padEvenLandscape) const;
};

// One page per screen in every orientation, centred; the zoom range is left as the render view has it.
class QVPDFSinglePageLayout : public QVPDFLayout {
public:
    static std::unique_ptr<QVPDFSinglePageLayout> layout();

    RenderviewSettings renderviewSettings(int pageNumber, qint64 orientation) const override;
    double pageWidthForOrientation(qint64 orientation, double scrollViewWidth, int pageNumber) const override;
    QSizeF contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                          int pageCount) const override;
    int willAnimateRotationPageCorrection(int pageNumber, qint64 orientation) const override;
    using QVPDFLayout::contentSizeForPagingScrollview;
};

// A cover page alone, then facing pairs 2|3, 4|5, ... outside portrait.
class QVPDFFirstSinglePageLayout : public QVPDFLayout {
public:
    static std::unique_ptr<QVPDFFirstSinglePageLayout> layout();

    RenderviewSettings renderviewSettings(int pageNumber, qint64 orientation) const override;
    double pageWidthForOrientation(qint64 orientation, double scrollViewWidth, int pageNumber) const override;
    QSizeF contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                          int pageCount) const override;
    int willAnimateRotationPageCorrection(int pageNumber, qint64 orientation) const override;
    using QVPDFLayout::contentSizeForPagingScrollview;
};

// Two pages per screen in every orientation, without zoom.
class QVPDFDoublePageLayout : public QVPDFLayout {
public:
    static std::unique_ptr<QVPDFDoublePageLayout> layout();

    RenderviewSettings renderviewSettings(int pageNumber, qint64 orientation) const override;
    double pageWidthForOrientation(qint64 orientation, double scrollViewWidth, int pageNumber) const override;
    QSizeF contentSizeForPagingScrollview(const QSizeF& scrollViewSize, qint64 orientation,
                                          int pageCount) const override;
    int willAnimateRotationPageCorrection(int pageNumber, qint64 orientation) const override;
    using QVPDFLayout::contentSizeForPagingScrollview;
};
