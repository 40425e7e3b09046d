#pragma once
namespace qilan {

// Program entry: start-up, message loop, exit code.
int runProgram(int argc, char** argv);
void onMainWindowCreated();
void onMainWindowDestroyed();
void restartProgram(); // 超级按钮1 "重启软件"

} // namespace qilan
