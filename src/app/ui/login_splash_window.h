#pragma once
#include "app/toolkit/window_toolkit.h"

namespace qilan {

// The picture-only window shown while the login check asks the site.
class LoginSplashWindow : public ToolkitWindow {
    Q_OBJECT
public:
    LoginSplashWindow();
};

void registerLoginSplashWindow();

} // namespace qilan
