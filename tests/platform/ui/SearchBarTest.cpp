/*
 * Checks the search bar's signals with spies. The checks cover keystrokes and text set in code,
 * the return key, and the cancel button, which is hidden until asked for. They also check that
 * repeated begin or end editing calls each emit their signal only once.
 */
#include "platform/ui/SearchBar.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(SearchBar, ReportsTypingTheSearchKeyAndCancel) {
    ui::SearchBar bar;
    bar.setPlaceholder("Search files");
    bar.show();
    QSignalSpy changed(&bar, &ui::SearchBar::textChanged);
    QSignalSpy search(&bar, &ui::SearchBar::searchButtonClicked);
    QSignalSpy cancel(&bar, &ui::SearchBar::cancelButtonClicked);

    QTest::keyClicks(bar.textField(), "pump");
    // One textChanged per keystroke: four letters, four signals.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(changed.last().at(0).toString(), "pump");
    EXPECT_EQ(bar.text(), "pump");
    // Text set in code also emits textChanged.
    bar.setText("valve");
    EXPECT_EQ(changed.last().at(0).toString(), "valve");

    QTest::keyClick(bar.textField(), Qt::Key_Return);
    EXPECT_EQ(search.count(), 1);

    EXPECT_TRUE(bar.cancelButton()->isHidden());
    bar.setShowsCancelButton(true);
    EXPECT_FALSE(bar.cancelButton()->isHidden());
    bar.cancelButton()->click();
    EXPECT_EQ(cancel.count(), 1);
    // Cancelling leaves the placeholder as it was.
    EXPECT_EQ(bar.placeholder(), "Search files");
}

TEST(SearchBar, BeginsAndEndsEditingOnce) {
    ui::SearchBar bar;
    bar.show();
    QSignalSpy began(&bar, &ui::SearchBar::textDidBeginEditing);
    QSignalSpy ended(&bar, &ui::SearchBar::textDidEndEditing);
    bar.beginEditing();
    bar.beginEditing();
    EXPECT_TRUE(bar.isEditing());
    EXPECT_EQ(began.count(), 1);
    bar.endEditing();
    bar.endEditing();
    EXPECT_FALSE(bar.isEditing());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(began.count(), 1);
}

}  // namespace
