// A scroll area that keeps its focused widget in view, driven through the window as a user drives it: a click on a
// button half out of sight at the bottom lands (the press gives it the focus, and nothing moves it away before the
// release), while Tab, a field focused by the program and typing into a field still bring what has the focus into
// view.
#include "platform/ui/FocusInView.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class FocusInViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testkit::useStableRendering();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_area = new QScrollArea;
        m_area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 12; ++i) {
            auto* field = new QLineEdit;
            field->setFixedHeight(44);
            m_fields.push_back(field);
            column->addWidget(field);
            auto* button = new QPushButton(QStringLiteral("Mark %1").arg(i));
            button->setCheckable(true);
            button->setFixedHeight(44);
            button->setFocusPolicy(Qt::StrongFocus);
            m_buttons.push_back(button);
            column->addWidget(button);
        }
        m_area->setWidget(content);
        layout->addWidget(m_area);
        new ui::FocusInView(m_area);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(testsupport::spinUntil([this] { return QApplication::activeWindow() == m_window.get(); }));
    }

    void TearDown() override { m_window.reset(); }

    QScrollBar* bar() const { return m_area->verticalScrollBar(); }

    // Where `widget` lies in the visible part of the area.
    QRect inView(QWidget* widget) const {
        return QRect(widget->mapTo(m_area->viewport(), QPoint(0, 0)), widget->size());
    }

    std::unique_ptr<QWidget> m_window;
    QScrollArea* m_area = nullptr;
    std::vector<QLineEdit*> m_fields;
    std::vector<QPushButton*> m_buttons;
};

TEST_F(FocusInViewTest, AClickOnAButtonHalfOutOfSightLandsAndScrollsNothing) {
    QPushButton* button = m_buttons[3];
    const int top = button->mapTo(m_area->widget(), QPoint(0, 0)).y();
    // Only the top 12 pixels of the button show at the bottom of the view.
    bar()->setValue(top + 12 - m_area->viewport()->height());
    ASSERT_EQ(inView(button).top(), m_area->viewport()->height() - 12);
    const int scrolled = bar()->value();
    QSignalSpy clicked(button, &QPushButton::clicked);

    const QPoint at = button->mapTo(m_window.get(), QPoint(button->width() / 2, 6));
    ASSERT_EQ(m_window->childAt(at), button);
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);

    EXPECT_EQ(QApplication::focusWidget(), button) << "the press gave the button the focus";
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(bar()->value(), scrolled) << "nothing moved under the pointer";
}

// A field clicked at the bottom edge keeps its place under the pointer; typing into it brings it into view.
TEST_F(FocusInViewTest, AFieldClickedAtTheEdgeComesIntoViewWhenTypedInto) {
    QLineEdit* field = m_fields[4];
    const int top = field->mapTo(m_area->widget(), QPoint(0, 0)).y();
    bar()->setValue(top + 12 - m_area->viewport()->height());
    const int scrolled = bar()->value();
    const QPoint at = field->mapTo(m_window.get(), QPoint(field->width() / 2, 6));
    ASSERT_EQ(m_window->childAt(at), field);
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(bar()->value(), scrolled);

    for (const char key : {'H', 'a', 'f', 'e', 'n'}) {
        QTest::keyClick(m_window->windowHandle(), key);
    }
    EXPECT_EQ(field->text(), QStringLiteral("Hafen"));
    EXPECT_TRUE(m_area->viewport()->rect().contains(inView(field)));
}

TEST_F(FocusInViewTest, FocusMovedByTheKeyboardOrTheProgramComesIntoView) {
    struct Case {
        const char* name;
        std::function<void()> moveFocus;
        int expectedField;
    };
    const std::vector<Case> cases = {
        {"Tab from the last visible field to the button below it",
         [this] {
             m_fields[2]->setFocus(Qt::OtherFocusReason);
             bar()->setValue(0);
             EXPECT_FALSE(m_area->viewport()->rect().contains(inView(m_buttons[2])));
             QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
         },
         -1},
        {"a field far below focused by the program",
         [this] {
             bar()->setValue(0);
             m_fields[9]->setFocus(Qt::OtherFocusReason);
         },
         9},
        {"back up to a field above",
         [this] {
             bar()->setValue(bar()->maximum());
             m_fields[0]->setFocus(Qt::OtherFocusReason);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.moveFocus();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (c.expectedField >= 0) {
            EXPECT_EQ(focused, m_fields[static_cast<std::size_t>(c.expectedField)]);
        } else {
            EXPECT_EQ(focused, m_buttons[2]);
        }
        const QRect shown = inView(focused);
        EXPECT_TRUE(m_area->viewport()->rect().contains(shown))
            << shown.top() << ".." << shown.bottom() << " of " << m_area->viewport()->height();
    }
}

}  // namespace
