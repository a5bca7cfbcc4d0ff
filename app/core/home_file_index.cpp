#include "app/core/home_file_index.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace marrowvane {

namespace {

const QString kUnfiledWord = QStringLiteral("unfiled");

// An empty folder sorts and is found as the word Unfiled.
const QString& orUnfiled(const QString& folderKey) { return folderKey.isEmpty() ? kUnfiledWord : folderKey; }

bool passesSearch(const QStringList& tokens, const QString& name, const QString& content, const QString& folder,
                  const QString& folder2) {
  // The search text is "name content folder folder2" joined by blanks; a token holds
  // no white space, so it can never match across a blank and each part is searched
  // on its own instead of building the joined text for every File.
  for (const QString& token : tokens) {
    if (!name.contains(token) && !content.contains(token) && !orUnfiled(folder).contains(token) &&
        !orUnfiled(folder2).contains(token))
      return false;
  }
  return true;
}

}  // namespace

QStringList homeSearchTokens(const QString& searchText) {
  // Unicode white space, a no-break space included.
  static const QRegularExpression kWhiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return searchText.toLower().split(kWhiteSpace, Qt::SkipEmptyParts);
}

QString homeResultCountText(qsizetype visibleFiles) {
  return QString::number(visibleFiles) + (visibleFiles == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

HomeFileIndex::HomeFileIndex(QList<SavedText> files) : files_(std::move(files)) {
  const qsizetype count = files_.size();
  keys_.reserve(size_t(count));
  for (const SavedText& file : files_)
    keys_.push_back({file.name().toLower(), file.content().toLower(), file.folder().toLower(), file.folder2().toLower()});

  byName_.resize(size_t(count));
  for (qsizetype i = 0; i < count; ++i) byName_[size_t(i)] = i;
  byFolder_ = byName_;

  // Lower-case texts compare code unit by code unit (QString's operator<).
  auto byNameKey = [this](qsizetype a, qsizetype b) { return keys_[size_t(a)].name < keys_[size_t(b)].name; };
  // The store already hands the Files over in name order for most names; checking is
  // far cheaper than sorting again.
  if (!std::is_sorted(byName_.begin(), byName_.end(), byNameKey))
    std::stable_sort(byName_.begin(), byName_.end(), byNameKey);
  std::stable_sort(byFolder_.begin(), byFolder_.end(), [this](qsizetype a, qsizetype b) {
    const Keys& x = keys_[size_t(a)];
    const Keys& y = keys_[size_t(b)];
    if (const int c = orUnfiled(x.folder).compare(orUnfiled(y.folder)); c != 0) return c < 0;
    if (const int c = orUnfiled(x.folder2).compare(orUnfiled(y.folder2)); c != 0) return c < 0;
    return x.name < y.name;
  });
}

QStringList HomeFileIndex::folder1Choices(qint64 libraryId) const { return folderChoices(libraryId, false); }
QStringList HomeFileIndex::folder2Choices(qint64 libraryId) const { return folderChoices(libraryId, true); }

QStringList HomeFileIndex::folderChoices(qint64 libraryId, bool second) const {
  QSet<QString> seen;
  QList<std::pair<QString, QString>> choices;  // lower case, text
  for (const SavedText& file : files_) {
    if (file.libraryId() != libraryId) continue;
    const QString folder = (second ? file.folder2() : file.folder()).trimmed();
    if (folder.isEmpty() || seen.contains(folder)) continue;
    seen.insert(folder);
    choices.append({folder.toLower(), folder});
  }
  // Texts equal in lower case (Work, work) keep a fixed order among themselves.
  std::sort(choices.begin(), choices.end());
  QStringList result;
  result.reserve(choices.size());
  for (auto& choice : choices) result.append(std::move(choice.second));
  return result;
}

std::vector<qsizetype> HomeFileIndex::visibleFiles(const HomeFileFilter& filter) const {
  const QStringList tokens = homeSearchTokens(filter.searchText);
  const QString folder1 = filter.folder1.toLower();
  const QString folder2 = filter.folder2.toLower();
  // Empty passes all; "__unfiled__" passes an empty folder only (a folder of blanks is
  // not empty); a name passes the folder equal to it in lower case, untrimmed.
  auto passesFolder = [](const QString& wanted, const QString& rawWanted, const QString& key) {
    if (rawWanted.isEmpty()) return true;
    if (rawWanted == kUnfiledFolder) return key.isEmpty();
    return key == wanted;
  };

  const std::vector<qsizetype>& order = filter.sortMode == QLatin1String("folder") ? byFolder_ : byName_;
  std::vector<qsizetype> visible;
  for (const qsizetype position : order) {
    if (files_[position].libraryId() != filter.libraryId) continue;
    const Keys& keys = keys_[size_t(position)];
    if (!passesFolder(folder1, filter.folder1, keys.folder) || !passesFolder(folder2, filter.folder2, keys.folder2))
      continue;
    if (!tokens.isEmpty() && !passesSearch(tokens, keys.name, keys.content, keys.folder, keys.folder2)) continue;
    visible.push_back(position);
  }
  return visible;
}

}  // namespace marrowvane
