#pragma once

#include "platform/ui/SplitViewController.h"

// The app's list-and-detail container on tablets. It adds nothing to the platform's; see CustomNavigationController.
class CustomSplitViewController final : public ui::SplitViewController {
    Q_OBJECT

public:
    using ui::SplitViewController::SplitViewController;
};
