#pragma once

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include "app/core/store/plovex_database.h"
#include "app/file/media/media_store.h"
#include "tests/app/core/store_fixture.h"

namespace marrowvane::test {

// A store, a Documents folder with a clock the test reads, and a folder of the
// user's own files to pick from.
class EditorFixture : public StoreFixture {
 public:
  static constexpr qint64 kStartMicros = 1712345678901234;

  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_TRUE(documents_.isValid());
    ASSERT_TRUE(sources_.isValid());
  }

  QString documents() const { return documents_.path(); }

  std::shared_ptr<const MediaStore> media() {
    if (!media_) {
      MediaStore::Options options;
      options.documentsFolder = documents_.path();
      options.clock.nowMicros = [this] { return micros_.fetch_add(1); };
      options.clock.random32 = [] { return quint32(4294967295u); };
      media_ = std::make_shared<const MediaStore>(std::move(options));
    }
    return media_;
  }

  // A file of the user's, outside the store.
  QString userFile(const QString& name, const QByteArray& bytes) {
    const QString path = sources_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // The names of the files in a store folder.
  QStringList stored(MediaKind kind) const {
    return QDir(documents_.path() + u'/' + MediaStore::folderName(kind)).entryList(QDir::Files, QDir::Name);
  }
  int storedCount() const {
    return int(stored(MediaKind::Image).size() + stored(MediaKind::Pdf).size() + stored(MediaKind::Audio).size() +
               stored(MediaKind::Video).size());
  }

  // A file already in the store, as an earlier save left it.
  QString storedFile(MediaKind kind, const QString& name, const QByteArray& bytes = "stored") {
    MediaStore::Options options;
    options.documentsFolder = documents_.path();
    return MediaStore(options).writeBytes(kind, bytes, name);
  }

  static QByteArray png(QSize size, QColor color = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  qint64 rowCount() {
    Await(store().database());
    return std::stoll(query("SELECT COUNT(*) FROM saved_texts")[0][0]);
  }

 private:
  QTemporaryDir documents_;
  QTemporaryDir sources_;
  std::atomic<qint64> micros_{kStartMicros};
  std::shared_ptr<const MediaStore> media_;
};

}  // namespace marrowvane::test
