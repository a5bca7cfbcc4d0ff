#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace marrowvane {

// Where the stable ids take their time and randomness from. The system source reads the
// wall clock and Qt's cryptographically secure generator; tests pass fixed ones.
struct QuonIdSource {
  std::function<qint64()> nowMicros;   // microseconds since 1970-01-01 UTC
  std::function<quint32()> random32;   // uniform over 0 .. 2^32 - 1

  static QuonIdSource system();
};

// "quon_" + microseconds + "_" + two random 32-bit numbers as 8 hex digits each.
// Ids are unique by their random tail; they are not promised to sort by time.
QString generateQuonFileId(const QuonIdSource& source = QuonIdSource::system());
// The same form with "quonlib_".
QString generateQuonLibraryId(const QuonIdSource& source = QuonIdSource::system());

}  // namespace marrowvane
