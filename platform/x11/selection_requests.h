#pragma once

#include <memory>

namespace marrowvane::platform {

// Who asks this process for the selections it owns (the clipboard, the primary
// selection), as other applications paste from them. Lives on the GUI thread; sees
// each request just before the toolkit serves it.
class SelectionRequestWatch {
 public:
  SelectionRequestWatch();
  ~SelectionRequestWatch();
  SelectionRequestWatch(const SelectionRequestWatch&) = delete;
  SelectionRequestWatch& operator=(const SelectionRequestWatch&) = delete;

  // Whether the request the toolkit serves now comes from the application that has
  // the keyboard focus (a clipboard manager copying every new clipboard does not).
  // True where no other application asked: no X display, or this process reading its
  // own clipboard.
  bool FromFocusedApplication() const;

 private:
  class Filter;
  std::unique_ptr<Filter> filter_;
};

}  // namespace marrowvane::platform
