#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <functional>
#include <memory>

#include "app/core/store/saved_text.h"

namespace marrowvane {

class PlovexDatabase;

// Stores a viewer's checklist ticks one after another, in the order of the taps. The
// viewer applies each tap at once to the File as the tap before left it and hands the
// result here; a tap that comes while an earlier one is being stored waits its turn,
// so two quick ticks both stay.
//
// The queue outlives the view that fills it (hold it in a shared_ptr): a tick is
// stored even when its view goes first, as the home screen's preview does when it
// re-reads. GUI thread only.
//
//   auto saves = ChecklistSaves::create(store, {.stored = ..., .failed = ..., .drained = ...});
//   saves->enqueue(toggled);
class ChecklistSaves : public std::enable_shared_from_this<ChecklistSaves> {
 public:
  struct Listener {
    // One File stored, in the order they were queued.
    std::function<void(const SavedText& stored)> stored;
    // A store failed: the Files queued after it were dropped.
    std::function<void()> failed;
    // Nothing is left to store and something was stored since the last call: the
    // home screen re-reads its Files.
    std::function<void()> drained;
  };

  static std::shared_ptr<ChecklistSaves> create(PlovexDatabase& store, Listener listener = {});

  // Queues |file| and starts storing unless a store is under way.
  void enqueue(SavedText file);
  bool isBusy() const { return running_; }
  qsizetype queuedCount() const { return queue_.size(); }

  // The view that listened is going: no more stored/failed calls (drained stays).
  void forgetView();

  // Ends when every tick queued so far, by any view, is stored (or dropped after a failure);
  // at once when none is waiting. Whoever opens a File to change it waits for this
  // first, so that it starts from the ticks.
  static QCoro::Task<> allStored();
  static bool anyQueued();

 private:
  ChecklistSaves(PlovexDatabase& store, Listener listener);
  QCoro::Task<> run();

  PlovexDatabase& store_;
  Listener listener_;
  QList<SavedText> queue_;
  bool running_ = false;
};

}  // namespace marrowvane
