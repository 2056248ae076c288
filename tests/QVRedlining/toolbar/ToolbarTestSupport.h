#pragma once

#include "QVRedlining/QVRedliningMenuViewController.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "platform/core/Clock.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QVRedliningLineObject;
class QVRedliningTextObject;

namespace toolbartest {

// Every touch the toolbar reports, in order.
class RecordingDelegate : public QVRedliningMenuViewControllerDelegate {
public:
    void didTouchButton(QVRedliningGradientButton* button, int buttonType) override;
    QList<int> types;
};

// A window with a grey stand-in for the page and the toolbar over it, placed as the PDF screen places it: at the
// bottom in the landscape layout, at the right edge in the portrait one. The drawing store is bound to a fresh id
// and holds three drawings on page 3 (two lines and a text) and one circle on page 5.
class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void showToolbar(ui::Idiom idiom, const QString& layoutName);
    void showTabletToolbar() {
        showToolbar(ui::Idiom::Tablet, QString::fromLatin1(QVRedliningMenuViewController::kLayoutLandscape));
    }
    void touch(QWidget* button);
    void settle();
    QStringList presented() const;
    static QVRedliningObjectManager& store() { return QVRedliningObjectManager::getInstance(); }
    int objectCount() const;

    QTemporaryDir m_folder;
    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    ui::ViewController* m_host = nullptr;
    QVRedliningMenuViewController* m_toolbar = nullptr;
    RecordingDelegate m_delegate;
    std::shared_ptr<QVRedliningLineObject> m_line;
    std::shared_ptr<QVRedliningLineObject> m_dashed;
    std::shared_ptr<QVRedliningLineObject> m_circle;
    std::shared_ptr<QVRedliningTextObject> m_text;
};

}  // namespace toolbartest
