/*
 * Builds a Library value from one libraries row given as a map from column name to value.
 */
#include "app/core/store/library.h"

namespace marrowvane {

Library Library::fromMap(const QVariantMap& row) {
  static const QString kId = QStringLiteral("id"), kName = QStringLiteral("name"),
                       kQuonLibraryId = QStringLiteral("quon_library_id");
  // A NULL quon_library_id becomes an empty text rather than its conversion.
  const QVariant quonLibraryId = row.value(kQuonLibraryId);
  return Library(row.value(kId).toLongLong(), row.value(kName).toString(),
                 quonLibraryId.isNull() ? QString() : quonLibraryId.toString());
}

}  // namespace marrowvane
