#pragma once
// The embedded browser engine needs its settings before the application object exists.

namespace qilan {

// Call first thing in main(), before QApplication: keeps hidden study pages running at
// full speed, keeps the engine off the network unless a page asks, and lets the engine
// start when the program runs as root.
void prepareBrowserEngine(int& argc, char** argv);

} // namespace qilan
