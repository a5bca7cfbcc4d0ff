#include "message_window.h"

#include <QCoreApplication>

namespace marrowvane::platform {

std::unique_ptr<MessageWindow> MessageWindow::Create(std::string class_name, std::function<void()> procedure) {
  if (!QCoreApplication::instance()) return nullptr;
  return std::unique_ptr<MessageWindow>(new MessageWindow(std::move(class_name), std::move(procedure)));
}

MessageWindow::MessageWindow(std::string class_name, std::function<void()> procedure)
    : class_name_(std::move(class_name)), wake_(std::move(procedure)) {}

MessageWindow::~MessageWindow() = default;

bool MessageWindow::Post() { return wake_.Signal(); }

}  // namespace marrowvane::platform
