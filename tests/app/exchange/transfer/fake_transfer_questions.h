/*
 * Scripted answers to the transfer and portable-file question interfaces for tests. Each override
 * records its arguments in a public vector and co_returns a copy of a public answer field that the
 * test set beforehand. A test sets the fields, runs the code under test, then reads the recorded
 * vectors to see what was asked and in what order. onConfirm runs synchronously inside confirm
 * before the answer is returned, so a test can act at the moment a confirmation appears.
 */
#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "app/exchange/portable/portable_file_questions.h"
#include "app/exchange/transfer/transfer_questions.h"

namespace marrowvane::test {

// Answers the transfer questions as the test says and records what was asked. Each
// answer is handed out as a copy: co_return of a member would move it away.
class FakeTransferQuestions : public TransferQuestions {
 public:
  struct Asked {
    QString title, text, acceptText;
  };
  struct CodeShown {
    QString name, code, expiry;
  };

  // The default 0 answers with the first entry; std::nullopt answers with no choice.
  std::optional<int> listChoice = 0;
  std::vector<QString> listTitles;
  std::vector<QStringList> listEntries;
  bool confirmAnswer = true;
  std::vector<Asked> confirmations;
  std::optional<QString> fileToSend;
  std::vector<CodeShown> codesShown;
  std::optional<QString> typedCode;
  // Counts askTransferCode calls, which record nothing else.
  int codeAsked = 0;
  std::optional<QString> savePath;
  std::vector<QString> proposedNames;
  std::optional<int> downloadChoice = 0;
  std::vector<QStringList> downloadTitles;
  std::function<void()> onConfirm;  // runs as a question is asked

  QCoro::Task<std::optional<int>> chooseFromList(QWidget*, QString title, QStringList entries) override {
    listTitles.push_back(title);
    listEntries.push_back(entries);
    co_return std::optional(listChoice);
  }
  QCoro::Task<bool> confirm(QWidget*, QString title, QString text, QString acceptText) override {
    confirmations.push_back({title, text, acceptText});
    // The confirmation is recorded before onConfirm runs, so the callback can read it from
    // confirmations.back().
    if (onConfirm) onConfirm();
    co_return bool(confirmAnswer);
  }
  QCoro::Task<std::optional<QString>> chooseFileToSend(QWidget*) override { co_return std::optional(fileToSend); }
  QCoro::Task<> showTransferCode(QWidget*, QString name, QString code, QString expiry) override {
    codesShown.push_back({name, code, expiry});
    co_return;
  }
  QCoro::Task<std::optional<QString>> askTransferCode(QWidget*) override {
    ++codeAsked;
    co_return std::optional(typedCode);
  }
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget*, QString proposedName) override {
    proposedNames.push_back(proposedName);
    co_return std::optional(savePath);
  }
  QCoro::Task<std::optional<int>> chooseDownload(QWidget*, QStringList titles) override {
    downloadTitles.push_back(titles);
    co_return std::optional(downloadChoice);
  }
};

// The portable files' questions the transfers share: the Library and folder choices
// and the import's confirmation.
class ScriptedPortableQuestions : public PortableFileQuestions {
 public:
  // Library 0 is chosen by default, while folder starts empty, so chooseFolder answers with no
  // choice until a test sets it.
  std::optional<int> library = 0;
  std::optional<FolderChoice> folder;
  bool importAnswer = true;
  std::vector<QString> libraryTitles, folderTitles;
  std::vector<QStringList> libraryNames;
  std::vector<QList<FolderGroup>> folderGroups;
  std::vector<ImportConfirmation> imports;

  // The menu, import-file and export-path questions ignore every field and always answer
  // std::nullopt.
  QCoro::Task<std::optional<MenuChoice>> chooseImportExport(QWidget*) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> chooseFileToImport(QWidget*, QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> chooseExportPath(QWidget*, QString, QString) override { co_return std::nullopt; }
  // Each confirmation is kept whole, in call order.
  QCoro::Task<bool> confirmImport(QWidget*, ImportConfirmation confirmation) override {
    imports.push_back(confirmation);
    co_return bool(importAnswer);
  }
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget*, QString title, QStringList names) override {
    libraryTitles.push_back(title);
    libraryNames.push_back(names);
    co_return std::optional(library);
  }
  QCoro::Task<std::optional<FolderChoice>> chooseFolder(QWidget*, QString title, QList<FolderGroup> groups) override {
    folderTitles.push_back(title);
    folderGroups.push_back(groups);
    co_return std::optional(folder);
  }
};

}  // namespace marrowvane::test
