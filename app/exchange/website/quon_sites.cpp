/*
 * Turns a library into a website that the user either saves to disk or publishes to the QuonSites
 * service, and lets the user delete a published site. createWebsiteFromLibrary builds the HTML on
 * a worker and stores the page's media list in the home state; saveWebsiteFiles and
 * publishQuonSite read it back from there. Publishing asks questions through questions_, verifies
 * the user's e-mail with a six-digit code, uploads the media, then posts the page through client_.
 * Deleting finds the user's sites by name, sends a code and asks for two confirmations. After each
 * await, the home screen is checked again through a QPointer and the action stops quietly if it
 * has gone.
 */
#include "app/exchange/website/quon_sites.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/build_values.h"
#include "app/core/store/app_settings.h"
#include "app/core/store/message_text.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"
#include "app/core/store/background.h"

namespace marrowvane {

using nlohmann::ordered_json;

namespace {

// Converts text to the UTF-8 std::string that the ordered_json request bodies hold.
std::string utf8(const QString& text) { return text.toStdString(); }

QString newUserNumber() {
  QString digits;
  // Sixteen decimal digits from the system random source; a leading zero is possible and kept.
  for (int i = 0; i < 16; ++i) digits.append(QChar(u'0' + QRandomGenerator::system()->bounded(10)));
  return digits;
}

}  // namespace

QuonSites::Options QuonSites::Options::fromBuildValues() {
  Options options;
  // The base is only trimmed here; the constructor clears it through withCheckedBase if it is not
  // an absolute address.
  options.publishingBase = QUrl(QString::fromUtf8(build_values::kPublishingBase).trimmed());
  options.publishingName = QString::fromUtf8(build_values::kPublishingName).trimmed();
  options.homeLink = WebsiteHomeLink::fromWebHost(QString::fromUtf8(build_values::kWebHost));
  return options;
}

QuonSites::QuonSites() : QuonSites(Options::fromBuildValues()) {}

namespace {

// A base that is no absolute address counts as none.
QuonSites::Options withCheckedBase(QuonSites::Options options) {
  const QUrl& base = options.publishingBase;
  // For example, a base of "notes/site" has no scheme and is relative, so it is cleared.
  if (!base.isValid() || base.isRelative() || base.host().isEmpty()) options.publishingBase.clear();
  return options;
}

}  // namespace

QuonSites::QuonSites(Options options)
    : options_(withCheckedBase(std::move(options))),
      questions_(options_.questions ? *options_.questions : DialogQuonSitesQuestions::shared()),
      client_([this] {
        QuonSitesClient::Options client = options_.client;
        // Reads options_ after withCheckedBase, so the client gets the checked base, or an empty
        // one.
        client.base = options_.publishingBase;
        return client;
      }()) {}

QString QuonSites::displayName() const {
  if (!options_.publishingName.isEmpty()) return options_.publishingName;
  // With no configured name, dialogs show the base's host instead.
  return options_.publishingBase.host();
}

bool QuonSites::isPublishingAddress(const QUrl& address) const {
  if (!publishingAvailable() || !address.isValid() || address.host().isEmpty()) return false;
  return address.scheme().compare(options_.publishingBase.scheme(), Qt::CaseInsensitive) == 0 &&
         address.host().compare(options_.publishingBase.host(), Qt::CaseInsensitive) == 0;
}

void QuonSites::openSiteAddress(const QString& address) const {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  // StrictMode rejects malformed text, and any address outside the publishing host is ignored
  // without a message.
  if (!isPublishingAddress(url)) return;
  // The openUrl hook, when set, replaces the desktop browser.
  if (options_.openUrl)
    options_.openUrl(url);
  else
    QDesktopServices::openUrl(url);
}

// Asks for a library, builds its website on a worker, then offers to publish it or save the HTML.
// Every failure after the build starts is shown with the prefix "Could not create QuonSite: ".
QCoro::Task<> QuonSites::createWebsiteFromLibrary() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const QList<Library> libraries = home->state().libraries;
  if (libraries.isEmpty()) {
    home->showMessage(QStringLiteral("There are no libraries to turn into a website."));
    co_return;
  }
  QStringList names;
  for (const Library& library : libraries) names.append(library.name());
  const std::optional<int> chosen = co_await questions_.chooseLibrary(home->window(), names);
  // The answer is checked against the list captured before the dialog, which is not the live
  // state.
  if (!home || !chosen || *chosen < 0 || *chosen >= libraries.size()) co_return;
  // A copy, so later awaits do not depend on the state's library list staying the same.
  const Library library = libraries[*chosen];
  QList<SavedText> files;
  for (const SavedText& file : home->state().savedTexts)
    if (file.libraryId() == library.id()) files.append(file);
  if (files.isEmpty()) {
    home->showMessage(nameInMessage(library.name()) + QStringLiteral(" has no files to put on a website."));
    co_return;
  }

  QString failureText;
  bool failed = false;
  try {
    home->showWorking(QStringLiteral("Creating QuonSite..."));
    // Cleared before building, so a failed build leaves no media list from an earlier run for save
    // or publish to pick up.
    home->state().mediaFiles.clear();
    // Captures copies only, so the worker never touches the home state.
    auto build = [library, files = std::move(files), link = options_.homeLink] {
      return buildLibraryWebsiteHtml(library, files, link);
    };
    WebsitePage page = co_await runInBackground(std::move(build));
    if (!home) co_return;
    // Stored in the shared state, where saveWebsiteFiles and publishQuonSite read it.
    home->state().mediaFiles = page.mediaFiles;
    home->hideWorking();

    QuonSitesQuestions::Choice question;
    question.title = QStringLiteral("Publish Your QuonSite?");
    if (publishingAvailable()) {
      question.text = QStringLiteral("\"%1\" is ready.\n\nWould you like to publish your QuonSite on %2 or save the HTML file?")
                          .arg(library.name(), displayName());
      question.buttons = QStringList{QStringLiteral("Cancel"), QStringLiteral("Save HTML"), QStringLiteral("Publish")};
      // Index 2 is "Publish". The two-button variant below emphasises index 1, "Save HTML".
      question.emphasised = 2;
    } else {
      question.text = QStringLiteral("\"%1\" is ready.\n\nPublishing QuonSites is not available in this version. "
                                     "Would you like to save the HTML file?")
                          .arg(library.name());
      question.buttons = QStringList{QStringLiteral("Cancel"), QStringLiteral("Save HTML")};
      question.emphasised = 1;
    }
    const std::optional<int> answer = co_await questions_.choose(home->window(), std::move(question));
    if (!home || !answer) co_return;
    // Button 2 exists only when publishing is available. 0 (Cancel) and a closed dialog do
    // nothing.
    if (*answer == 2 && publishingAvailable()) {
      co_await publishQuonSite(library, std::move(page.html));
    } else if (*answer == 1) {
      co_await saveWebsiteFiles(library.name(), std::move(page.html));
    }
  } catch (...) {
    failed = true;
    failureText = currentErrorText();
  }
  // The message is shown only if the screen still exists.
  if (failed && home) {
    home->hideWorking();
    home->showMessage(QStringLiteral("Could not create QuonSite: ") + failureText);
  }
}

// Asks for a path, then writes the HTML and the media files listed in the state on a worker. The
// overlay counts the files as they are copied.
QCoro::Task<> QuonSites::saveWebsiteFiles(QString libraryName, QByteArray html) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const QString suggested = websiteFileName(libraryName);
  const std::optional<QString> path = co_await questions_.chooseSavePath(home->window(), suggested);
  if (!home || !path || path->isEmpty()) co_return;

  const WebsiteMediaFiles media = home->state().mediaFiles;
  // The number of media files: the progress range and the count in the final message.
  const qint64 total = media.size();
  home->showWorking(QStringLiteral("Saving QuonSite..."));
  if (total > 0) home->setWorkingProgress(0, total);
  // Copying runs off the GUI thread; its progress comes back through the event loop.
  QPointer<HomeContext> progressTarget = home;
  // Called on the worker once per copied file; each call is queued back to the GUI thread.
  auto copied = [progressTarget, total](int done) {
    // Through the application object: the screen may be going away on the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [progressTarget, done, total] {
          if (progressTarget) progressTarget->setWorkingProgress(done, total);
        },
        Qt::QueuedConnection);
  };
  // The HTML is moved into the worker, and the media list and progress callback are copied.
  auto save = [target = *path, html = std::move(html), media, copied] { saveWebsite(target, html, media, copied); };
  co_await runInBackground(std::move(save));
  if (!home) co_return;
  home->hideWorking();
  home->showMessage(QStringLiteral("Website saved with %1 separate media files.").arg(total));
}

// Publishes after checking the stored e-mail and user number, the slug and any change of address.
// It then sends a code to the e-mail, uploads the media, posts the page, and stores the published
// slug.
QCoro::Task<> QuonSites::publishQuonSite(Library library, QByteArray html) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (!publishingAvailable()) {
    home->showMessage(QStringLiteral("Publishing QuonSites is not available in this version."));
    co_return;
  }
  PlovexDatabase& store = home->store();

  // Steps before anything is sent: their failures go to the caller.
  const QString email = (co_await store.getSettingText(app_settings::kEmail)).trimmed().toLower();
  if (!home) co_return;
  QString userNumber = (co_await store.getSettingText(app_settings::kQuonUserNumber)).trimmed();
  if (!home) co_return;
  // A user number is created once and saved, so later publications from this install reuse it.
  if (userNumber.isEmpty()) {
    userNumber = newUserNumber();
    co_await store.setSetting(app_settings::kQuonUserNumber, userNumber);
    if (!home) co_return;
  }
  if (!quon_sites::isValidEmail(email) || !quon_sites::isValidUserNumber(userNumber)) {
    home->showMessage(QStringLiteral("Set a valid email address and QUON user number in Settings first."));
    co_return;
  }
  const QString siteId = quon_sites::siteIdForLibrary(library);
  const QString slug = quon_sites::slugForName(library.name());
  if (!quon_sites::isValidSlug(slug)) {
    home->showMessage(QStringLiteral("Website names may contain letters, numbers, spaces, hyphens, and underscores."));
    co_return;
  }
  // A per-site setting holding the slug last published for this site id.
  const QString slugKey = QString(app_settings::kQuonsitesSlugPrefix) + siteId;
  const QString storedSlug = co_await store.getSettingText(slugKey);
  if (!home) co_return;
  // For example, a stored "my-notes" with a new slug "notes" asks before moving. With an empty
  // stored value, as on a first publish, nothing is asked.
  if (!storedSlug.isEmpty() && storedSlug != slug) {
    QuonSitesQuestions::Choice question;
    question.title = QStringLiteral("Change Website Address?");
    question.text = QStringLiteral("Your published website address will change.\n\nOld: ") +
                    client_.siteAddress(storedSlug).toString() + QStringLiteral("\nNew: ") +
                    client_.siteAddress(slug).toString() +
                    QStringLiteral("\n\nThe old address will stop working and its name will become available to other users.");
    question.buttons = QStringList{QStringLiteral("Cancel"), QStringLiteral("Change Name")};
    question.emphasised = 1;
    const std::optional<int> answer = co_await questions_.choose(home->window(), std::move(question));
    // A closed dialog (nullopt) and Cancel (0) both end the action.
    if (!home || answer != 1) co_return;
  }

  QString target = QStringLiteral("site");
  // Only a library named "00 QuonSites Home", after trimming and ignoring case, is offered as the
  // home page target.
  if (library.name().trimmed().toLower() == QLatin1String("00 quonsites home")) {
    QuonSitesQuestions::Choice question;
    question.title = QStringLiteral("Publish QuonSites Home Page?");
    question.text = QStringLiteral("Publish this library as the main %1 home page instead of an ordinary website?")
                        .arg(displayName());
    question.buttons = QStringList{QStringLiteral("Cancel"), QStringLiteral("Regular Site"), QStringLiteral("Home Page")};
    question.emphasised = 2;
    const std::optional<int> answer = co_await questions_.choose(home->window(), std::move(question));
    if (!home || !answer || *answer == 0) co_return;
    if (*answer == 2) target = QStringLiteral("homepage");
  }
  // Listing is asked only for an ordinary site; a home page is sent with is_listed false.
  bool listed = false;
  if (target == QLatin1String("site")) {
    QuonSitesQuestions::Choice question;
    question.title = QStringLiteral("List Your QuonSite?");
    question.text = QStringLiteral(
        "Would you like your website to appear in the public QuonSites directory? Either choice gives you a shareable "
        "website address.");
    question.buttons = QStringList{QStringLiteral("Cancel"), QStringLiteral("Private Link"), QStringLiteral("Public Directory")};
    question.emphasised = 2;
    const std::optional<int> answer = co_await questions_.choose(home->window(), std::move(question));
    if (!home || !answer || *answer == 0) co_return;
    listed = *answer == 2;
  }

  QString failureText;
  bool failed = false;
  // Declared outside the try, so the error handler below can strip these values from the logged
  // text.
  QString typedCode, authorization;  // kept out of the debug output, like the e-mail
  try {
    home->showWorking(QStringLiteral("Sending verification email..."));
    ordered_json verification{{"site_id", utf8(siteId)}, {"email", utf8(email)}};
    co_await client_.post(QLatin1String("request-verification.php"), std::move(verification), home.data());
    if (!home) co_return;
    home->hideWorking();

    QuonSitesQuestions::CodePrompt prompt;
    prompt.title = QStringLiteral("Verify Email");
    prompt.text = QStringLiteral("Enter the verification code sent to %1.").arg(email);
    prompt.label = QStringLiteral("Verification code");
    prompt.acceptText = QStringLiteral("Verify");
    const std::optional<QString> code = co_await questions_.askCode(home->window(), std::move(prompt));
    if (!home || !code) co_return;
    // A code that is not six digits ends the action before any verification request is sent.
    if (!quon_sites::isSixDigitCode(*code)) {
      home->showMessage(QStringLiteral("Enter the six-digit verification code."));
      co_return;
    }
    typedCode = *code;

    home->showWorking(QStringLiteral("Verifying email..."));
    ordered_json confirmation{{"site_id", utf8(siteId)}, {"email", utf8(email)}, {"code", utf8(*code)}};
    const ordered_json verified =
        co_await client_.post(QLatin1String("confirm-verification.php"), std::move(confirmation), home.data());
    if (!home) co_return;
    // Verification must return an authorization of the expected form; anything else throws and is
    // reported like a server error.
    authorization = quon_sites::jsonText(verified, "authorization");
    if (!quon_sites::isAuthorization(authorization))
      throw std::runtime_error("Server did not return publishing authorization.");

    // The media list comes from the state, where createWebsiteFromLibrary stored it with this
    // page.
    const WebsiteMediaFiles media = home->state().mediaFiles;
    if (!media.isEmpty()) {
      home->showWorking(QStringLiteral("Uploading QuonSite media..."));
      QPointer<HomeContext> shownOn = home;
      auto progress = [shownOn](const QuonSitesClient::MediaProgress& p) {
        // The screen may go away during a long upload; progress is then dropped.
        if (!shownOn) return;
        shownOn->showWorking(
            QStringLiteral("Uploading media %1/%2 (part %3/%4)...").arg(p.file).arg(p.files).arg(p.chunk).arg(p.chunks));
        shownOn->setWorkingProgress(p.bytesSent, p.bytesTotal);
      };
      co_await client_.uploadMedia(siteId, email, authorization, media, std::move(progress), home.data());
      if (!home) co_return;
    }

    home->showWorking(QStringLiteral("Publishing QuonSite..."));
    ordered_json relatives = ordered_json::array();
    // Only each media entry's "relative" value is sent. The files themselves went up in
    // uploadMedia.
    for (const auto& entry : media) relatives.push_back(utf8(entry.value(QStringLiteral("relative"))));
    // "html" starts as null so it keeps its place among the keys in the ordered JSON; the worker
    // fills it in.
    ordered_json publish{{"site_id", utf8(siteId)},
                         {"site_name", utf8(library.name())},
                         {"email", utf8(email)},
                         {"owner_user_number", utf8(userNumber)},
                         {"authorization", utf8(authorization)},
                         {"html", nullptr},
                         {"media_files", std::move(relatives)},
                         {"is_listed", listed},
                         {"publish_target", utf8(target)}};
    // The page is copied into the request and escaped off the GUI thread.
    auto serialise = [publish = std::move(publish), page = std::exchange(html, QByteArray())]() mutable {
      publish["html"] = std::string(page.constData(), size_t(page.size()));
      page.clear();
      return quon_sites::requestBody(publish);
    };
    QByteArray body = co_await runInBackground(std::move(serialise));
    if (!home) co_return;
    const ordered_json published = co_await client_.postBody(QLatin1String("publish.php"), std::move(body), home.data());
    if (!home) co_return;
    const QString address = quon_sites::jsonText(published, "url");

    // The slug is recorded only after a successful publish, so a failed attempt does not trigger
    // the change-address question next time.
    co_await store.setSetting(slugKey, slug);
    if (!home) co_return;
    home->hideWorking();
    co_await questions_.showPublished(home->window(), address);
  } catch (...) {
    failed = true;
    failureText = currentErrorText();
  }
  if (failed && home) {
    home->hideWorking();
    // No stack trace: C++ exceptions carry none. A server's text may repeat the
    // e-mail, the code or the authorization: the debug output gets it without them.
    QString logged = failureText;
    // The replacement ignores case, matching the lowercased e-mail. Empty values are skipped,
    // because an empty pattern would match between every character.
    for (const QString& secret : {email, typedCode, authorization})
      if (!secret.isEmpty()) logged.replace(secret, QStringLiteral("[hidden]"), Qt::CaseInsensitive);
    qDebug().noquote() << QStringLiteral("QUONSITES PUBLISH ERROR: ") + logged;
    // The user sees the full text; only the debug output has the secrets removed.
    home->showMessage(QStringLiteral("Could not publish QuonSite: ") + failureText);
  }
}

// Opens the management dialog, and starts deletion only if the user chose delete there.
QCoro::Task<> QuonSites::openQuonSites() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (!publishingAvailable()) {
    home->showMessage(QStringLiteral("QuonSites is not available in this version."));
    co_return;
  }
  const bool deleteChosen = co_await questions_.manageWebsites(home->window());
  if (!home || !deleteChosen) co_return;
  // Once the dialog has gone from the screen.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!home) co_return;
  co_await deletePublishedWebsite();
}

// Finds the user's sites by name, asks which one, sends a code to the site's registered e-mail,
// and deletes after a final confirmation. Every error is shown with the prefix "Website deletion:
// ".
QCoro::Task<> QuonSites::deletePublishedWebsite() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (!publishingAvailable()) {
    home->showMessage(QStringLiteral("QuonSites is not available in this version."));
    co_return;
  }
  PlovexDatabase& store = home->store();
  QString failureText;
  bool failed = false;
  QString userNumber;
  try {
    // Reading the setting is wrapped on its own so that a storage failure gets the same prefix as
    // the network failures.
    userNumber = (co_await store.getSettingText(app_settings::kQuonUserNumber)).trimmed();
  } catch (...) {
    failed = true;
    failureText = currentErrorText();
  }
  if (!home) co_return;
  if (failed) {
    home->showMessage(QStringLiteral("Website deletion: ") + failureText);
    co_return;
  }
  // The check applies only to the stored value: deletion never creates a user number the way
  // publishing does.
  if (!quon_sites::isValidUserNumber(userNumber)) {
    home->showMessage(QStringLiteral("Your QUON User Number is missing."));
    co_return;
  }
  const std::optional<QString> name = co_await questions_.askWebsiteName(home->window());
  if (!home || !name || name->trimmed().isEmpty()) co_return;

  try {
    ordered_json find{{"owner_user_number", utf8(userNumber)}, {"site_name", utf8(name->trimmed())}};
    const ordered_json found = co_await client_.deletePost(QLatin1String("find-website.php"), std::move(find), home.data());
    if (!home) co_return;
    QList<ordered_json> sites;
    // A missing or non-array "sites" leaves the list empty and gives "Website not found". Entries
    // that are not objects are dropped.
    if (const auto list = found.find("sites"); list != found.end() && list->is_array()) {
      for (const ordered_json& site : *list)
        if (site.is_object()) sites.append(site);
    }
    if (sites.isEmpty()) {
      home->showMessage(QStringLiteral("Website not found."));
      co_return;
    }
    QList<QuonSitesQuestions::Site> rows;
    for (const ordered_json& site : sites)
      rows.append({quon_sites::jsonText(site, "site_name"), quon_sites::jsonText(site, "url")});
    // Copies the rows, and goes through openSiteAddress, so only addresses on the publishing host
    // open.
    auto open = [this, rows](int index) {
      if (index >= 0 && index < rows.size()) openSiteAddress(rows[index].url);
    };
    const std::optional<int> picked = co_await questions_.chooseSite(home->window(), rows, std::move(open));
    // rows and sites were filled from the same list, so one index check covers both.
    if (!home || !picked || *picked < 0 || *picked >= sites.size()) co_return;
    const ordered_json& site = sites[*picked];
    const QString siteId = quon_sites::jsonText(site, "site_id");
    const QString siteName = rows[*picked].name;
    const QString url = rows[*picked].url;

    QuonSitesQuestions::Choice isThis;
    isThis.title = QStringLiteral("Is This the Website?");
    isThis.text = siteName + u'\n' + url + QStringLiteral("\n\nDo you want to request deletion of this website?");
    isThis.buttons = QStringList{QStringLiteral("No"), QStringLiteral("Yes")};
    isThis.emphasised = 1;
    const std::optional<int> sure = co_await questions_.choose(home->window(), std::move(isThis));
    // Anything but "Yes" (1), including a closed dialog, ends the action before a code is
    // requested.
    if (!home || sure != 1) co_return;

    ordered_json requestCode{{"site_id", utf8(siteId)}, {"owner_user_number", utf8(userNumber)}};
    co_await client_.deletePost(QLatin1String("request-delete-code.php"), std::move(requestCode), home.data());
    if (!home) co_return;

    QuonSitesQuestions::CodePrompt prompt;
    prompt.title = QStringLiteral("Email Verification");
    prompt.text = QStringLiteral("A 6-digit code was sent to the email registered for %1.").arg(siteName);
    prompt.label = QStringLiteral("6-digit code");
    prompt.acceptText = QStringLiteral("Continue");
    const std::optional<QString> code = co_await questions_.askCode(home->window(), std::move(prompt));
    if (!home || !code) co_return;
    // A malformed code ends the action here, before the final confirmation is shown.
    if (!quon_sites::isSixDigitCode(*code)) {
      home->showMessage(QStringLiteral("Enter the 6-digit code."));
      co_return;
    }

    QuonSitesQuestions::Choice last;
    last.title = QStringLiteral("Permanently Delete Website?");
    last.text = QStringLiteral("Permanently delete ") + siteName + u'\n' + url +
                QStringLiteral("\n\nThis cannot be undone. Your original QUON library will not be deleted.");
    last.buttons = QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete Website")};
    last.emphasised = 1;
    const std::optional<int> really = co_await questions_.choose(home->window(), std::move(last));
    if (!home || really != 1) co_return;

    ordered_json remove{{"site_id", utf8(siteId)},
                        {"owner_user_number", utf8(userNumber)},
                        {"code", utf8(*code)},
                        {"confirm_delete", true}};
    // The same six-digit code is sent with an explicit confirmation flag.
    const ordered_json deleted = co_await client_.deletePost(QLatin1String("delete-website.php"), std::move(remove), home.data());
    if (!home) co_return;
    const QString message = quon_sites::jsonText(deleted, "message");
    // The server's own message is shown when it sends one.
    home->showMessage(message.isEmpty() ? QStringLiteral("Website deleted.") : message);
  } catch (...) {
    failed = true;
    failureText = currentErrorText();
  }
  if (failed && home) home->showMessage(QStringLiteral("Website deletion: ") + failureText);
}

}  // namespace marrowvane
