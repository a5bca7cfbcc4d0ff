#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>

namespace marrowvane {

// How the app ends when its window closes. The screens go at once; the work they
// started is then given a bounded time to end, so that nothing is left half-made.
//
// While the app runs, every action started with startAction, and every other piece of
// work that holds a WorkHold, is counted. When the window has closed, close():
//   1. lets the work run on for Timing::grace: a save, an import or a restore that is
//      nearly done ends with what it was making stored;
//   2. then turns stopping() true: every long writer (media copies, backup and import
//      reading and writing) stops at its next piece with ClosingError and removes the
//      file it was writing, and each action ends through its own failure path, which
//      removes what it had stored before;
//   3. calls |done| as soon as no work is left, and after Timing::limit at the latest.
// An action that waits for a person (a dialog, a page) ends when its screen goes; one
// that waits for a program service or a server ends with its reply.
//
// GUI thread only, except stopping() and throwIfStopping(), which any thread may call.
//
//   app_closing::close([] { QCoreApplication::exit(0); });
namespace app_closing {

struct Timing {
  std::chrono::milliseconds grace{3000};
  std::chrono::milliseconds limit{10000};  // counted from the call of close()
};

// A writer stopped because the app is closing.
class ClosingError : public std::runtime_error {
 public:
  ClosingError();
};

// Counts one piece of work for as long as it lives. GUI thread only.
class WorkHold {
 public:
  WorkHold();
  ~WorkHold();
  WorkHold(const WorkHold&) = delete;
  WorkHold& operator=(const WorkHold&) = delete;
};

// True once the writers must stop.
bool stopping();
// Throws ClosingError once the writers must stop; long writers call it before each piece.
void throwIfStopping();

// True once close() was called.
bool closing();
// The work counted now.
int workInFlight();

// Starts closing (a second call does nothing); |done| runs once on the GUI thread, from
// the event loop.
void close(std::function<void()> done, Timing timing = {});

// Back to running, for tests that close more than once in one process.
void resetForTests();

}  // namespace app_closing

}  // namespace marrowvane
