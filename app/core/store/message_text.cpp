#include "app/core/store/message_text.h"

#include <algorithm>

namespace marrowvane {

namespace {

// |at| moved back off the second half of a surrogate pair, so no character is split.
qsizetype characterStart(const QString& text, qsizetype at) {
  if (at > 0 && at < text.size() && text.at(at).isLowSurrogate()) --at;
  return at;
}

}  // namespace

QString nameInMessage(const QString& name, qsizetype most) {
  if (name.size() <= most || most < 3) return name;
  // Two thirds from the start, a third from the end: names often end in a date or a number.
  const qsizetype kept = most - 1;
  const qsizetype head = characterStart(name, kept * 2 / 3);
  const qsizetype tail = characterStart(name, name.size() - (kept - head));
  return name.left(head) + QChar(0x2026) + name.mid(tail);
}

}  // namespace marrowvane
