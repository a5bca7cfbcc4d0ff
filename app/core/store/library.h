#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

namespace marrowvane {

// A named collection of Files; an immutable value. Names are unique among Libraries
// without regard to letter case (the table enforces it).
class Library {
 public:
  Library() = default;
  Library(qint64 id, QString name, QString quonLibraryId)
      : id_(id), name_(std::move(name)), quonLibraryId_(std::move(quonLibraryId)) {}

  qint64 id() const { return id_; }
  const QString& name() const { return name_; }
  // Stable id ("quonlib_..."); empty when the row has none.
  const QString& quonLibraryId() const { return quonLibraryId_; }

  // Builds a Library from one row of libraries (column name to value).
  static Library fromMap(const QVariantMap& row);

  bool operator==(const Library&) const = default;

 private:
  qint64 id_ = 0;
  QString name_;
  QString quonLibraryId_;
};

}  // namespace marrowvane

Q_DECLARE_TYPEINFO(marrowvane::Library, Q_RELOCATABLE_TYPE);
