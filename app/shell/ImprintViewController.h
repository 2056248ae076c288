#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

// The imprint of the current locale: the server's HTML text, shown without a base address so that it loads
// nothing else. Presented in a navigation stack as a page sheet; its Done button dismisses it.
class ImprintViewController final : public ui::ViewController {
    Q_OBJECT

public:
    explicit ImprintViewController(const QString& html, QObject* parent = nullptr);

    QString htmlString() const { return m_html; }

protected:
    void loadView() override;

private:
    QString m_html;
};
