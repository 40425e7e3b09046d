#pragma once
// The login check and the personal-information buttons of the main window.
namespace qilan {

void loginCheck();       // 按钮1 "登  陆", also Enter in 编辑框2
void refreshCredit();    // 按钮4 "刷新分数"
void openCourseWindow(); // 按钮9 "查看已选课目"
// 按钮16 "登陆网站": the site's own login page inside the program, whose browser
// shares its cookies with the program's fetches.
void openSiteLoginPage();
// The site's own login form inside the course window: the program's browser is the
// one that shares the fetches' cookies, so a learner logs in to the site here.
void openSiteLoginPage();

} // namespace qilan
