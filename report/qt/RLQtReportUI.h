// Puts the report engine's Qt side in place: printing through Qt's print
// support always (a Qt application must exist); with `interactive` also the
// windows that wait for a person (preview, print and save dialogs, progress
// window). Without it, and on any thread but the GUI thread, the engine
// keeps its headless behaviour.
#pragma once

namespace vrel {

void InstallQtReportUI(bool interactive);

}  // namespace vrel
