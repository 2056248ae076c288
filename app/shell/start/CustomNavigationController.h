#pragma once

#include "platform/ui/NavigationController.h"

// The app's navigation container. It adds nothing to the platform's; the app names its own class so that every
// stack in the tabs is of one kind that later behaviour can be hung on.
class CustomNavigationController final : public ui::NavigationController {
    Q_OBJECT

public:
    using ui::NavigationController::NavigationController;
};
