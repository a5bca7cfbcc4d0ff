#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QLocalServer;
class QWidget;

namespace marrowvane {

// One running program per Documents folder: two would each keep their own copy of the
// store and overwrite each other's edits. The first to start takes a lock on the file
// "quon.db.lock" beside quon.db, held for the life of the process and released by the
// system however the process ends; it then listens on a local socket named after the
// folder. A later start on the same folder finds the lock taken, asks the running one
// over that socket to bring its window forward, and ends without opening the store.
//
//   SingleInstance instance(SingleInstance::defaultDocumentsFolder());
//   if (instance.claim() != SingleInstance::Claim::First) return 0;
//   instance.setActivationHandler([&] { bringForward(window); });
//
// GUI thread only; claim() after the application object exists and before anything
// opens the store.
class SingleInstance : public QObject {
 public:
  enum class Claim {
    First,       // this process holds the lock (or none can be had: it goes on alone)
    Forwarded,   // another holds it and was asked to come forward
    NotReached,  // another holds it but did not answer in time
  };

  explicit SingleInstance(QString documentsFolder);
  ~SingleInstance() override;

  // The user's Documents folder, where the store lives.
  static QString defaultDocumentsFolder();
  static QString lockPath(const QString& documentsFolder);
  // The local socket of |documentsFolder|: in the user's runtime folder, named after
  // the folder's canonical path, so another folder has another.
  static QString serverName(const QString& documentsFolder);

  // Takes the lock, or asks its holder to come forward, trying for up to |reachWithin|
  // (a holder may be starting and not listen yet, or be ending and free the lock).
  // Blocking: it runs before the event loop.
  Claim claim(std::chrono::milliseconds reachWithin = std::chrono::seconds(10));

  // Runs on the GUI thread each time a later start asks; a request that came before
  // the handler was set runs it at once.
  void setActivationHandler(std::function<void()> handler);

  // Why the lock could not be taken, for the message on standard error.
  const QString& failure() const { return failure_; }

 private:
  enum class Lock { Taken, Held, Unavailable };
  Lock tryLock();
  bool askHolder(std::chrono::milliseconds timeout);
  void listen();
  void activate();

  QString folder_;
  int lockFile_ = -1;
  QLocalServer* server_ = nullptr;
  std::function<void()> onActivate_;
  bool activationPending_ = false;
  QString failure_;
};

// What a later start asks of |window|: out of the taskbar when minimised, on top and
// active. A window not shown yet (before its first frame) shows itself later.
void BringToFront(QWidget* window);

}  // namespace marrowvane
