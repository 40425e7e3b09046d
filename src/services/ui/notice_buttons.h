#pragma once
// Start-up's update check and announcement, and the two buttons that open
// the publisher's pages.
namespace qilan {

void checkForUpdate();
void showAnnouncement();
void openTutorialPage(); // 按钮12 "图文教程"
void openUpdatePage();   // 按钮10 "更  新"

} // namespace qilan
