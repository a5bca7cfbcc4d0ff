#include "app/core/home_file_index.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace marrowvane {

namespace {

constexpr int kEmptyFolder = 0;  // the number of the folder ""
constexpr char16_t kSeparator = u'\n';  // white space: no search word can hold it
constexpr int kSampleStep = 5;  // every fifth code unit is counted to find rare ones

const QString kUnfiledWord = QStringLiteral("unfiled");

// Appends |text| in lower case. ASCII text, the common case, is lowered here; Qt's
// full case mapping, which is far slower, is left to the rest.
void appendLower(std::u16string& out, QStringView text) {
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  const size_t size = size_t(text.size());
  // Both loops run without branches, so the compiler can vectorise them.
  char16_t seen = 0;
  for (size_t i = 0; i < size; ++i) seen |= units[i];
  if (seen >= 0x80) {
    const QString lower = text.toString().toLower();
    out.append(reinterpret_cast<const char16_t*>(lower.utf16()), size_t(lower.size()));
    return;
  }
  const size_t at = out.size();
  out.resize(at + size);
  char16_t* target = out.data() + at;
  for (size_t i = 0; i < size; ++i) {
    const char16_t c = units[i];
    target[i] = char16_t(c + ((c >= u'A' && c <= u'Z') ? (u'a' - u'A') : 0));
  }
}

QString lowerText(QStringView text) {
  std::u16string lower;
  appendLower(lower, text);
  return QString(reinterpret_cast<const QChar*>(lower.data()), qsizetype(lower.size()));
}

QStringList sortedChoices(const QSet<QString>& choices) {
  QList<std::pair<QString, QString>> keyed;  // lower case, text
  keyed.reserve(choices.size());
  for (const QString& choice : choices) keyed.append({lowerText(choice), choice});
  // Texts equal in lower case (Work, work) keep a fixed order among themselves.
  std::sort(keyed.begin(), keyed.end());
  QStringList result;
  result.reserve(keyed.size());
  for (auto& entry : keyed) result.append(std::move(entry.second));
  return result;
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
  buildFolders();
  buildText();
  buildOrders();
}

void HomeFileIndex::buildFolders() {
  // Folders repeat across Files: each distinct text is numbered, lowered and trimmed
  // once. The keys are views of the Files' own texts, which files_ keeps alive.
  std::unordered_map<std::u16string_view, int> exactNumbers;
  std::vector<QString> exactTexts;
  std::vector<int> lowerOfExact;
  folderNumbers_.insert(QString(), kEmptyFolder);
  auto exactNumber = [&](const QString& folder) {
    const std::u16string_view key(reinterpret_cast<const char16_t*>(folder.utf16()), size_t(folder.size()));
    const auto [entry, added] = exactNumbers.try_emplace(key, int(exactTexts.size()));
    if (added) {
      exactTexts.push_back(folder);
      const QString lower = lowerText(folder);
      auto number = folderNumbers_.constFind(lower);
      if (number == folderNumbers_.cend()) number = folderNumbers_.insert(lower, int(folderNumbers_.size()));
      lowerOfExact.push_back(*number);
    }
    return entry->second;
  };

  // Which folders, as stored, each Library's Files have.
  std::unordered_map<qint64, size_t> slotOfLibrary;
  std::vector<qint64> libraryOfSlot;
  std::vector<std::vector<uint8_t>> used1, used2;
  auto mark = [](std::vector<uint8_t>& used, int exact) {
    if (used.size() <= size_t(exact)) used.resize(size_t(exact) + 1, 0);
    used[size_t(exact)] = 1;
  };

  const qsizetype count = files_.size();
  libraries_.resize(size_t(count));
  folder1_.resize(size_t(count));
  folder2_.resize(size_t(count));
  for (qsizetype i = 0; i < count; ++i) {
    const SavedText& file = files_[i];
    const int exact1 = exactNumber(file.folder());
    const int exact2 = exactNumber(file.folder2());
    libraries_[size_t(i)] = file.libraryId();
    folder1_[size_t(i)] = lowerOfExact[size_t(exact1)];
    folder2_[size_t(i)] = lowerOfExact[size_t(exact2)];
    const auto [slot, added] = slotOfLibrary.try_emplace(file.libraryId(), libraryOfSlot.size());
    if (added) {
      libraryOfSlot.push_back(file.libraryId());
      used1.emplace_back();
      used2.emplace_back();
    }
    mark(used1[slot->second], exact1);
    mark(used2[slot->second], exact2);
  }

  auto choices = [&](const std::vector<uint8_t>& used) {
    QSet<QString> trimmed;
    for (size_t exact = 0; exact < used.size(); ++exact) {
      if (!used[exact]) continue;
      QString choice = exactTexts[exact].trimmed();
      if (!choice.isEmpty()) trimmed.insert(std::move(choice));
    }
    return sortedChoices(trimmed);
  };
  for (size_t slot = 0; slot < libraryOfSlot.size(); ++slot) {
    folder1Choices_.insert(libraryOfSlot[slot], choices(used1[slot]));
    folder2Choices_.insert(libraryOfSlot[slot], choices(used2[slot]));
  }
}

void HomeFileIndex::buildText() {
  // The lower-case folder texts by number, as they go into the searched text.
  std::vector<QString> folderTexts(size_t(folderNumbers_.size()));
  for (auto it = folderNumbers_.cbegin(); it != folderNumbers_.cend(); ++it)
    folderTexts[size_t(*it)] = it.key().isEmpty() ? kUnfiledWord : it.key();

  size_t estimate = 0;
  for (const SavedText& file : files_) estimate += size_t(file.name().size() + file.content().size()) + 24;
  text_.reserve(estimate);
  const qsizetype count = files_.size();
  starts_.reserve(size_t(count) + 1);
  nameLengths_.reserve(size_t(count));
  for (qsizetype i = 0; i < count; ++i) {
    const SavedText& file = files_[i];
    starts_.push_back(qsizetype(text_.size()));
    appendLower(text_, file.name());
    nameLengths_.push_back(qsizetype(text_.size()) - starts_.back());
    text_ += kSeparator;
    appendLower(text_, file.content());
    text_ += kSeparator;
    for (const int number : {folder1_[size_t(i)], folder2_[size_t(i)]}) {
      const QString& folder = folderTexts[size_t(number)];
      text_.append(reinterpret_cast<const char16_t*>(folder.utf16()), size_t(folder.size()));
      text_ += kSeparator;
    }
  }
  starts_.push_back(qsizetype(text_.size()));

  unitCounts_.assign(0x10000, 0);
  for (size_t i = 0; i < text_.size(); i += kSampleStep) ++unitCounts_[text_[i]];
}

void HomeFileIndex::buildOrders() {
  byName_.resize(size_t(files_.size()));
  std::iota(byName_.begin(), byName_.end(), qsizetype(0));
  // Lower-case texts compare code unit by code unit. The store already hands the
  // Files over in name order for most names; checking is far cheaper than sorting.
  auto byNameKey = [this](qsizetype a, qsizetype b) { return nameKey(a) < nameKey(b); };
  if (!std::is_sorted(byName_.begin(), byName_.end(), byNameKey))
    std::stable_sort(byName_.begin(), byName_.end(), byNameKey);

  // Folder order: the folders' ranks, an empty folder ranked as the word "unfiled";
  // sorting the name order stably keeps names in order within a folder.
  std::vector<int> numbers(size_t(folderNumbers_.size()));
  std::iota(numbers.begin(), numbers.end(), 0);
  std::vector<QString> keys(numbers.size());
  for (auto it = folderNumbers_.cbegin(); it != folderNumbers_.cend(); ++it)
    keys[size_t(*it)] = it.key().isEmpty() ? kUnfiledWord : it.key();
  std::sort(numbers.begin(), numbers.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
  std::vector<int> rank(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i)
    rank[size_t(numbers[i])] = i > 0 && keys[size_t(numbers[i])] == keys[size_t(numbers[i - 1])]
                                   ? rank[size_t(numbers[i - 1])]
                                   : int(i);
  byFolder_ = byName_;
  std::stable_sort(byFolder_.begin(), byFolder_.end(), [&](qsizetype a, qsizetype b) {
    const int a1 = rank[size_t(folder1_[size_t(a)])], b1 = rank[size_t(folder1_[size_t(b)])];
    if (a1 != b1) return a1 < b1;
    return rank[size_t(folder2_[size_t(a)])] < rank[size_t(folder2_[size_t(b)])];
  });
}

QStringView HomeFileIndex::nameKey(qsizetype position) const {
  return QStringView(text_.data() + starts_[size_t(position)], nameLengths_[size_t(position)]);
}

void HomeFileIndex::markFilesHolding(QStringView token, std::vector<uint8_t>& found) const {
  // The token's rarest code unit is looked for (a fast scan), then the whole token
  // around it. A token holds no white space, so no match crosses a separator.
  const qsizetype length = token.size();
  qsizetype anchor = 0;
  for (qsizetype i = 1; i < length; ++i)
    if (unitCounts_[token[i].unicode()] < unitCounts_[token[anchor].unicode()]) anchor = i;
  const QStringView all(text_.data(), qsizetype(text_.size()));
  const QChar unit = token[anchor];
  size_t file = 0;  // matches come in text order, so the File they lie in only moves on
  qsizetype from = anchor;
  while (from < all.size()) {
    const qsizetype at = all.indexOf(unit, from);
    if (at < 0) return;
    const qsizetype start = at - anchor;
    if (start + length <= all.size() && all.sliced(start, length) == token) {
      while (starts_[file + 1] <= start) ++file;
      found[file] = 1;
      from = starts_[file + 1] + anchor;  // one match is enough: on to the next File
    } else {
      from = at + 1;
    }
  }
}

int HomeFileIndex::folderFilterId(const QString& wanted) const {
  // Empty passes all; "__unfiled__" passes an empty folder only (a folder of blanks is
  // not empty); a name passes the folder equal to it in lower case, untrimmed.
  if (wanted.isEmpty()) return -1;
  if (wanted == kUnfiledFolder) return kEmptyFolder;
  return folderNumbers_.value(lowerText(wanted), -2);
}

std::vector<qsizetype> HomeFileIndex::visibleFiles(const HomeFileFilter& filter) const {
  const QStringList tokens = homeSearchTokens(filter.searchText);
  const int folder1 = folderFilterId(filter.folder1);
  const int folder2 = folderFilterId(filter.folder2);
  if (folder1 == -2 || folder2 == -2) return {};

  // Every token must occur: the Files holding each one, intersected.
  std::vector<uint8_t> passing;
  for (const QString& token : tokens) {
    std::vector<uint8_t> found(size_t(files_.size()), 0);
    markFilesHolding(token, found);
    if (passing.empty()) {
      passing = std::move(found);
    } else {
      for (size_t i = 0; i < passing.size(); ++i) passing[i] &= found[i];
    }
  }

  const std::vector<qsizetype>& order = filter.sortMode == QLatin1String("folder") ? byFolder_ : byName_;
  std::vector<qsizetype> visible;
  for (const qsizetype position : order) {
    const size_t i = size_t(position);
    if (libraries_[i] != filter.libraryId) continue;
    if (folder1 >= 0 && folder1_[i] != folder1) continue;
    if (folder2 >= 0 && folder2_[i] != folder2) continue;
    if (!tokens.isEmpty() && !passing[i]) continue;
    visible.push_back(position);
  }
  return visible;
}

}  // namespace marrowvane
