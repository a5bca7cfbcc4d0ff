/*
 * Notes which window last asked this process for a selection it owns, and tells whether that
 * window's client also holds the keyboard focus. Filter sees each XCB event on the application's
 * connection, keeps the requestor of each SelectionRequest and lets the event pass on.
 * FromFocusedApplication, called while the toolkit serves the request, asks the server for the
 * focus window and compares the two clients.
 */
#include "platform/x11/selection_requests.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

// Last: X's headers define names that clash with Qt's.
#include <xcb/xcb.h>

namespace marrowvane::platform {

class SelectionRequestWatch::Filter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
      requestor = reinterpret_cast<const xcb_selection_request_event_t*>(event)->requestor;
    return false;  // the toolkit serves it as always
  }

  // Zero until the first request arrives; each later request overwrites it.
  xcb_window_t requestor = 0;
};

SelectionRequestWatch::SelectionRequestWatch() : filter_(std::make_unique<Filter>()) {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->installNativeEventFilter(filter_.get());
}

SelectionRequestWatch::~SelectionRequestWatch() {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->removeNativeEventFilter(filter_.get());
}

bool SelectionRequestWatch::FromFocusedApplication() const {
  if (!filter_->requestor) return true;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (!focus) return true;
  const xcb_window_t focused = focus->focus;
  std::free(focus);
  // The windows of one client share the bits above the server's resource mask.
  const uint32_t mask = xcb_get_setup(connection)->resource_id_mask;
  // For example, with mask 0x1fffff, windows 0x3a00004 and 0x3a00017 both leave 0x3a00000, so they
  // count as one client.
  return (focused & ~mask) == (filter_->requestor & ~mask);
}

}  // namespace marrowvane::platform
