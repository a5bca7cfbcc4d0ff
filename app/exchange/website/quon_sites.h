#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

#include "app/core/home/home_features.h"
#include "app/core/store/library.h"
#include "app/exchange/website/quon_sites_client.h"
#include "app/exchange/website/quon_sites_questions.h"
#include "app/exchange/website/website_builder.h"

namespace marrowvane {

// Websites made from a Library (QuonSites): building the one-page site and saving it
// with its "audio" and "video" folders, publishing it through the maker's publishing
// service after an e-mail check, and deleting a published site with an e-mailed code.
//
// The transfer page opens it: attach it to the home screen's context once, then call
//   createWebsiteFromLibrary()  for "Make a Website (QuonSite)"
//   openQuonSites()             for "Manage Websites"
// Each reports its own failures on the message line and ends quietly when the screen
// goes away; neither throws. Everything runs on the GUI thread; building, saving and
// reading media run off it behind the working overlay.
class QuonSites : public HomeFeature {
 public:
  struct Options {
    QuonSitesQuestions* questions = nullptr;  // null: the real dialogs
    // The publishing service: its base address (empty: publishing is unavailable), its
    // display name, and the client's time-outs, chunk size and retry pauses (the
    // client's base is set from |publishingBase|).
    QUrl publishingBase;
    QString publishingName;
    QuonSitesClient::Options client;
    // The footer's link to the maker's home page.
    WebsiteHomeLink homeLink;
    // Opens a checked site address in the browser; null: QDesktopServices.
    std::function<bool(const QUrl&)> openUrl;

    // The values supplied with the build.
    static Options fromBuildValues();
  };

  QuonSites();  // the build's values and the real dialogs
  explicit QuonSites(Options options);

  // _createWebsiteFromLibrary: choose a Library, build its page, then publish it or
  // save it with its media.
  QCoro::Task<> createWebsiteFromLibrary();
  // _openQuonSites: the "Manage Websites" dialog, then the deletion when asked for.
  QCoro::Task<> openQuonSites();
  // _deletePublishedWebsite.
  QCoro::Task<> deletePublishedWebsite();
  // _publishQuonSite: the page |html| (UTF-8) of |library|, with the state's
  // mediaFiles. Failures before anything is sent (the settings, a Library without a
  // permanent id) reach the caller; later ones end in "Could not publish QuonSite: ".
  QCoro::Task<> publishQuonSite(Library library, QByteArray html);

  bool publishingAvailable() const { return !options_.publishingBase.isEmpty(); }
  // An address the service gave may be opened only when it has the publishing base's
  // scheme and host.
  bool isPublishingAddress(const QUrl& address) const;

 private:
  QString displayName() const;
  QCoro::Task<> saveWebsiteFiles(QString libraryName, QByteArray html);
  void openSiteAddress(const QString& address) const;

  Options options_;
  QuonSitesQuestions& questions_;
  QuonSitesClient client_;
};

}  // namespace marrowvane
