#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

#include "app/core/store/plovex_database.h"

namespace marrowvane::test {

// A committed fixture document (also the fuzzer's seeds).
inline QByteArray Fixture(const char* name) {
  QFile file(QStringLiteral(QUON_FIXTURES "/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
  return file.readAll();
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.section(u'/', 0, -2));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

inline QByteArray Sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Every file below |root|, as paths relative to it, sorted.
inline QStringList FilesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(root).relativeFilePath(it.next()));
  files.sort();
  return files;
}

// A store on |path|, everything else as in production.
inline PlovexDatabase::Options StoreAt(const QString& path) {
  PlovexDatabase::Options options;
  options.path = path;
  return options;
}

inline QString Q(const char* text) { return QString::fromUtf8(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

#ifdef QUON_TOOL
// What quon-tool printed, trimmed, and how it ended.
struct ToolRun {
  int exitCode = -1;
  std::string out, errors;
};

// Runs quon-tool to its end, a minute at most.
inline ToolRun Tool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(QUON_TOOL), arguments);
  EXPECT_TRUE(process.waitForFinished(60000));
  ToolRun run;
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput().trimmed().toStdString();
  run.errors = process.readAllStandardError().trimmed().toStdString();
  return run;
}
#endif

}  // namespace marrowvane::test
