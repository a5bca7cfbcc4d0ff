#include <QApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "host_window.h"
#include "native_services.h"
#include "platform/console.h"
#include "single_instance.h"
#include "utils.h"
#include "win32_window.h"

using namespace marrowvane;

int main(int argc, char** argv) {
  if (!platform::AttachToParentConsole() && platform::DebuggerAttached()) platform::OpenDebugConsole();
  platform::InitializeComForThread();
  // The OCR runtime is loaded as the program starts, before its window exists.
  StartOcrEnvironment();

  // Taken before Qt removes its own options from argv.
  const std::vector<std::string> arguments = CommandLineArgumentsUtf8(argc, argv);
  // The reviews window's web engine shares OpenGL contexts with the widgets; it must
  // be set before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setApplicationName("Marrowvane");
  QApplication::setApplicationVersion("1.0.0+1");
  QApplication::setWindowIcon(ProgramIcon());
  // The window ends the loop itself once what it holds has wound down; Qt's own quit
  // when the last window closes would end it while the app still finishes its work.
  QApplication::setQuitOnLastWindowClosed(false);

  // One program per Documents folder, decided before anything opens the store: a
  // later start brings the running one's window forward and ends.
  SingleInstance instance(SingleInstance::defaultDocumentsFolder());
  switch (instance.claim()) {
    case SingleInstance::Claim::First: break;
    case SingleInstance::Claim::Forwarded: return 0;
    case SingleInstance::Claim::NotReached:
      std::fprintf(stderr, "Marrowvane: another Marrowvane uses this Documents folder but does not answer.\n");
      return 1;
  }

  EngineProject project = EngineProject::InFolder("data");
  project.entrypoint_arguments = arguments;

  auto window = std::make_unique<HostWindow>(project);
  window->SetAppFailureHandler([](const std::string& why) {
    std::fprintf(stderr, "Marrowvane: %s\n", why.c_str());
    QCoreApplication::exit(1);
  });
  if (!window->OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720))) {
    std::fprintf(stderr, "Marrowvane: the window could not be made: %s\n", window->failure().c_str());
    window.reset();
    return 1;
  }
  window->SetQuitWhenClosed(true);
  instance.setActivationHandler([&window] { BringToFront(window->GetHandle()); });

  const int code = QApplication::exec();
  platform::UninitializeComForThread();
  window.reset();
  return code;
}
