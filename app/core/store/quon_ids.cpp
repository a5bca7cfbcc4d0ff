/*
 * Builds the stable File and library ids from one clock reading and two random numbers taken from
 * a QuonIdSource, so tests can fix both; the system source gives wall-clock microseconds and Qt's
 * system generator.
 */
#include "app/core/store/quon_ids.h"

#include <QRandomGenerator>
#include <chrono>

namespace marrowvane {

namespace {

// Zero-padded so each half is always eight digits and the tail always sixteen, e.g. 0x2a becomes
// 0000002a.
QString hex8(quint32 value) { return QString::number(value, 16).rightJustified(8, u'0'); }

QString generateId(QLatin1String prefix, const QuonIdSource& source) {
  const qint64 micros = source.nowMicros();
  const quint32 high = source.random32();
  const quint32 low = source.random32();
  return prefix + QString::number(micros) + u'_' + hex8(high) + hex8(low);
}

}  // namespace

QuonIdSource QuonIdSource::system() {
  return {
      [] {
        using namespace std::chrono;
        return qint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
      },
      [] { return QRandomGenerator::system()->generate(); },
  };
}

QString generateQuonFileId(const QuonIdSource& source) { return generateId(QLatin1String("quon_"), source); }

QString generateQuonLibraryId(const QuonIdSource& source) { return generateId(QLatin1String("quonlib_"), source); }

}  // namespace marrowvane
