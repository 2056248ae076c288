#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

// The progress screen of a document downloaded again from a document screen: a bar and its percentage over the
// whole screen, which it dims, until the download ends.
class ProgressViewController final : public ui::ViewController {
    Q_OBJECT

public:
    explicit ProgressViewController(QObject* parent = nullptr);

    // `fraction` from 0 to 1; the label reads "50.00%" for 0.5.
    void setProgress(double fraction);

    ui::ProgressView* progressBar() const { return m_progressBar; }
    ui::Label* progressLabel() const { return m_progressLabel; }

protected:
    void loadView() override;

private:
    QPointer<ui::ProgressView> m_progressBar;
    QPointer<ui::Label> m_progressLabel;
};
