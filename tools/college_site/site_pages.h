#pragma once
// The pages of the simulated college site, written the way the real site writes
// them: UTF-8 HTML with CRLF line ends and the exact markup the assistant reads.
#include "site_scenario.h"

#include <string>
#include <vector>

namespace qilan::sim {

// base is the site's own address, "http://127.0.0.1:PORT", without a trailing "/".
std::string homePage(const Learner& learner, bool signedIn);
std::string loginPage(const Learner& learner, const std::string& message, const std::string& returnUrl);
std::string statisticsPage(const Learner& learner, const std::vector<Course>& courses);
std::string courseListPage(const std::string& base, const Learner& learner, const std::vector<Course>& listed);
std::string coursePage(const Course* course);
std::string playPage(const Course& course, int heartbeatMs);
std::string unknownCoursePage(const std::string& courseId);
std::string finishedPage(const Course* course);
std::string errorPage(int status, const std::string& title, const std::string& detail);
std::string tutorialPage();
std::string downloadPage();

// The publisher's pages, as UTF-8; the server sends them as GBK.
std::string noticePageUtf8(const NoticeConfig& notice, const std::string& base);
std::string announcementPageUtf8(const AnnouncementConfig& announcement);

// "&", "<", ">" and the double quote as entities.
std::string htmlEscape(const QString& text);
// Every line feed not already preceded by a carriage return gets one.
std::string withCrlf(const std::string& text);

} // namespace qilan::sim
