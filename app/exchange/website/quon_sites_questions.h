#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace marrowvane {

// The modal questions of websites (making, publishing and deleting one): one awaitable
// method each, so that every flow runs headless in tests and in quon-tool.
// DialogQuonSitesQuestions asks with the real dialogs. Names, addresses and server
// texts are shown as plain text. The texts of the questions are made by the caller.
class QuonSitesQuestions {
 public:
  virtual ~QuonSitesQuestions() = default;

  // "Choose Library for Website": the position of the chosen name, or none.
  virtual QCoro::Task<std::optional<int>> chooseLibrary(QWidget* parent, QStringList names) = 0;

  // A question with buttons of its own, the first being the one that cancels.
  struct Choice {
    QString title;
    QString text;
    QStringList buttons;
    int emphasised = -1;  // the button that stands out, if any
  };
  // The position of the button chosen, or none when the dialog was closed.
  virtual QCoro::Task<std::optional<int>> choose(QWidget* parent, Choice choice) = 0;

  // "Save QuonSite HTML": where to write the page, proposing |suggestedName|; none when
  // cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, QString suggestedName) = 0;

  // A prompt for an e-mailed code: a field of at most 6 characters for digits.
  struct CodePrompt {
    QString title;
    QString text;
    QString label;       // the field's label
    QString acceptText;  // "Verify", "Continue"
  };
  // The field's text trimmed (also when empty), or none for "Cancel".
  virtual QCoro::Task<std::optional<QString>> askCode(QWidget* parent, CodePrompt prompt) = 0;

  // "Find a Website to Delete": the name typed, trimmed and not empty, or none.
  virtual QCoro::Task<std::optional<QString>> askWebsiteName(QWidget* parent) = 0;

  struct Site {
    QString name;
    QString url;
  };
  // "Select the Correct Website": the position of the site chosen, or none. A row's
  // open button calls |open| with its position; the caller decides whether the address
  // may be opened.
  virtual QCoro::Task<std::optional<int>> chooseSite(QWidget* parent, QList<Site> sites, std::function<void(int)> open) = 0;

  // "QuonSite Published!" with |address| and its "Copy Address" button; ends when it closes.
  virtual QCoro::Task<> showPublished(QWidget* parent, QString address) = 0;

  // "Manage Websites": true for "Delete a Website".
  virtual QCoro::Task<bool> manageWebsites(QWidget* parent) = 0;
};

class DialogQuonSitesQuestions : public QuonSitesQuestions {
 public:
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget* parent, QStringList names) override;
  QCoro::Task<std::optional<int>> choose(QWidget* parent, Choice choice) override;
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, QString suggestedName) override;
  QCoro::Task<std::optional<QString>> askCode(QWidget* parent, CodePrompt prompt) override;
  QCoro::Task<std::optional<QString>> askWebsiteName(QWidget* parent) override;
  QCoro::Task<std::optional<int>> chooseSite(QWidget* parent, QList<Site> sites, std::function<void(int)> open) override;
  QCoro::Task<> showPublished(QWidget* parent, QString address) override;
  QCoro::Task<bool> manageWebsites(QWidget* parent) override;

  static DialogQuonSitesQuestions& shared();
};

}  // namespace marrowvane
