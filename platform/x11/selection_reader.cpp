/*
 * Reads a selection's contents the way a pasting client does, over a display connection opened for
 * this one call. ReadSelection first asks for TARGETS, turns its 32-bit atoms into names for the
 * chooser, and then converts each chosen target in turn, all under one deadline. SelectionRead
 * owns an unmapped 1x1 window and one property on it. Convert asks the owner to fill that
 * property, waits for the notice, then reads and deletes it.
 */
#include "platform/x11/selection_reader.h"

#include <poll.h>

#include <cstring>

#include "platform/x11/own_display.h"

// Last: X11's macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace marrowvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

class SelectionRead {
 public:
  SelectionRead(Display* display, Atom selection, Clock::time_point deadline)
      : display_(display), selection_(selection), deadline_(deadline) {
    // The requestor window: the owner writes each answer into its property.
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    // The increments of a large transfer are announced as property changes.
    XSelectInput(display_, window_, PropertyChangeMask);
    property_ = XInternAtom(display_, "MARROWVANE_SELECTION", False);
    incr_ = XInternAtom(display_, "INCR", False);
  }
  ~SelectionRead() { XDestroyWindow(display_, window_); }

  // The target's data, or false when the owner refused it or did not answer in time.
  bool Convert(Atom target, QByteArray& data, Atom& type) {
    // Cleared first, so a value left by a request that ran out of time is not taken for this
    // answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection_, target, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!WaitFor([&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window_; },
                 event))
      return false;
    if (event.xselection.property == 0) return false;  // refused
    int format = 0;
    if (!ReadProperty(data, type, format)) return false;
    // An INCR answer holds no data itself; reading it deleted it, which asks the owner for the
    // first piece.
    if (type != incr_) return true;

    // In increments: each new value of the property is the next piece, an empty one
    // the end.
    data.clear();
    for (;;) {
      // Only new values count: the deletions ReadProperty makes raise PropertyNotify events too,
      // and these are skipped.
      if (!WaitFor([&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == property_ &&
                   e.xproperty.state == PropertyNewValue;
          },
                   event))
        return false;
      QByteArray piece;
      if (!ReadProperty(piece, type, format)) return false;
      if (piece.isEmpty()) return true;
      data.append(piece);
    }
  }

  bool TimedOut() const { return Clock::now() >= deadline_; }

 private:
  // Reads and deletes the property; a deleted property asks the owner for the next
  // increment.
  bool ReadProperty(QByteArray& data, Atom& type, int& format) {
    data.clear();
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    // A length this large, in 32-bit units, asks for the whole value in one read; True deletes it
    // once read.
    if (XGetWindowProperty(display_, window_, property_, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count,
                           &after, &bytes) != 0)
      return false;
    if (bytes) {
      // Xlib hands 32-bit items over as longs.
      if (format == 32) {
        // For example, three items come as three longs and become 12 bytes, each narrowed to 32
        // bits in host byte order.
        const auto* items = reinterpret_cast<const long*>(bytes);
        for (unsigned long i = 0; i < count; ++i) {
          const quint32 item = static_cast<quint32>(items[i]);
          data.append(reinterpret_cast<const char*>(&item), 4);
        }
      } else {
        data = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(count * (format / 8)));
      }
      XFree(bytes);
    }
    return true;
  }

  // Drains the queued events, consuming and dropping any that do not match, then sleeps in poll
  // until the connection has data or the deadline passes.
  template <typename Match>
  bool WaitFor(Match match, XEvent& event) {
    for (;;) {
      while (XPending(display_)) {
        XNextEvent(display_, &event);
        if (match(event)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, int(left));
    }
  }

  Display* display_;
  Atom selection_;
  Clock::time_point deadline_;
  Window window_ = 0;
  Atom property_ = 0;
  Atom incr_ = 0;
};

}  // namespace

SelectionContents ReadSelection(const char* selection, const TargetChooser& choose, std::chrono::milliseconds limit) {
  SelectionContents contents;
  // Taken before the connection is opened, so the time spent opening it counts against |limit|.
  const auto deadline = Clock::now() + limit;
  Display* display = OpenOwnDisplay(nullptr);
  if (!display) return contents;
  const Atom selectionAtom = XInternAtom(display, selection, False);
  if (XGetSelectionOwner(display, selectionAtom) == 0) {
    CloseOwnDisplay(display);
    return contents;
  }
  {
    // Scoped so that its window is destroyed before the connection closes.
    SelectionRead read(display, selectionAtom, deadline);
    QByteArray data;
    Atom type = 0;
    if (!read.Convert(XInternAtom(display, "TARGETS", False), data, type)) {
      // A refusal of TARGETS leaves the result empty but complete; only running out of time marks
      // it incomplete.
      contents.complete = !read.TimedOut();
    } else {
      std::vector<std::string> offered;
      // Four bytes per atom; a trailing partial item and zero atoms are skipped.
      for (qsizetype at = 0; at + 4 <= data.size(); at += 4) {
        quint32 atom = 0;
        memcpy(&atom, data.constData() + at, 4);
        if (!atom) continue;
        if (char* name = XGetAtomName(display, atom)) {
          offered.emplace_back(name);
          XFree(name);
        }
      }
      for (const std::string& target : choose(offered)) {
        if (read.TimedOut()) {
          contents.complete = false;
          break;
        }
        QByteArray bytes;
        // A target the owner refuses is simply left out; one lost to the deadline marks the result
        // incomplete.
        if (read.Convert(XInternAtom(display, target.c_str(), False), bytes, type))
          contents.formats.push_back({target, std::move(bytes)});
        else if (read.TimedOut())
          contents.complete = false;
      }
    }
  }
  CloseOwnDisplay(display);
  return contents;
}

}  // namespace marrowvane::platform
