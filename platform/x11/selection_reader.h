#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace marrowvane::platform {

// One format of a selection's contents: the target's name ("UTF8_STRING",
// "image/png") and its bytes.
struct SelectionFormat {
  std::string target;
  QByteArray data;
};

struct SelectionContents {
  std::vector<SelectionFormat> formats;
  // False when the owner did not hand over every chosen format within the limit; the
  // formats read until then are kept.
  bool complete = true;
};

// Chooses, from the targets an owner offers, those to read, in that order.
using TargetChooser = std::function<std::vector<std::string>(const std::vector<std::string>& offered)>;

// Reads what the owner of |selection| ("CLIPBOARD", "PRIMARY") offers, as another
// application pasting would: its list of targets, then each target |choose| picks
// (large ones in increments). Over a connection of its own, so any thread may call it;
// it returns within |limit| whatever the owner does. Empty when nobody owns the
// selection or there is no X display.
SelectionContents ReadSelection(const char* selection, const TargetChooser& choose, std::chrono::milliseconds limit);

}  // namespace marrowvane::platform
