#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace marrowvane {

// The modal questions of the File actions. DialogFileActionQuestions asks with the
// real dialogs; tests answer with a fake. Each opens over |parent| and ends as if
// cancelled when its dialog is destroyed with its window.
class FileActionQuestions {
 public:
  virtual ~FileActionQuestions() = default;

  // "Rename File": the field "File name" holding |currentName|. The trimmed new name;
  // "Rename" does nothing while the field is blank. None when cancelled.
  virtual QCoro::Task<std::optional<QString>> askNewName(QWidget* parent, QString currentName) = 0;
  // "Merge into "T"": one entry per candidate. The position picked, or none.
  virtual QCoro::Task<std::optional<int>> chooseMergeSource(QWidget* parent, QString targetName,
                                                            QStringList candidateNames) = 0;
  // "Merge Files?": true only for "Merge".
  virtual QCoro::Task<bool> confirmMerge(QWidget* parent, QString sourceName, QString targetName) = 0;
  // "Delete Saved Text?": true only for "Delete".
  virtual QCoro::Task<bool> confirmDelete(QWidget* parent, QString name) = 0;
};

class DialogFileActionQuestions : public FileActionQuestions {
 public:
  QCoro::Task<std::optional<QString>> askNewName(QWidget* parent, QString currentName) override;
  QCoro::Task<std::optional<int>> chooseMergeSource(QWidget* parent, QString targetName,
                                                    QStringList candidateNames) override;
  QCoro::Task<bool> confirmMerge(QWidget* parent, QString sourceName, QString targetName) override;
  QCoro::Task<bool> confirmDelete(QWidget* parent, QString name) override;

  static DialogFileActionQuestions& shared();
};

}  // namespace marrowvane
