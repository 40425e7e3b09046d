#pragma once
#include "toolkit/window_toolkit.h"

namespace qilan {

inline constexpr WindowKind kLoginSplashWindow{"LoginSplashWindow"};

// The picture-only window shown while the login check asks the site.
class LoginSplashWindow : public ToolkitWindow {
    Q_OBJECT
public:
    LoginSplashWindow();
};

void registerLoginSplashWindow();

} // namespace qilan
