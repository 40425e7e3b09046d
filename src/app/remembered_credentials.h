#pragma once
// The login boxes of the main window, remembered between runs.
namespace qilan {

void loadRememberedCredentials(); // fills 编辑框1 and 编辑框2
void saveRememberedCredentials(); // writes them, called first by every login attempt

} // namespace qilan
