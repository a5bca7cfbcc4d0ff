#include "app/core/home/home_file_index.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "app/core/store/parallel_for.h"

namespace marrowvane {

namespace {

constexpr int kEmptyFolder = 0;  // the number of the folder ""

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

// ASCII capitals lowered, every other code unit as it is.
inline char16_t foldAscii(char16_t unit) { return char16_t(unit + ((unit >= u'A' && unit <= u'Z') ? (u'a' - u'A') : 0)); }

// Contents lie apart in memory: reading them one after the other, the next few are
// asked for ahead so that their first lines are at hand when they are reached.
constexpr qsizetype kReadAhead = 4;
inline void prefetchContent(const SavedText& file) {
  const QString& content = file.content();
  for (qsizetype unit = 0; unit < std::min<qsizetype>(content.size(), 256); unit += 32)
    __builtin_prefetch(content.constData() + unit);
}

// One bit for each code unit, by its low six bits once ASCII capitals are lowered.
inline unsigned letterOf(char16_t unit) { return foldAscii(unit) & 63; }

// True when QString::toLower may change |unit|, one beyond ASCII: it has a lower case
// of its own, or is a capital or title-case letter (İ lowers to two units), or half of
// a pair of units.
bool mayLower(char16_t unit) {
  return QChar::isSurrogate(unit) || QChar::toLower(char32_t(unit)) != unit || QChar::isUpper(char32_t(unit)) ||
         QChar::isTitleCase(char32_t(unit));
}

struct Letters {
  uint64_t bits = 0;     // a bit for each letter (see letterOf)
  bool lowers = false;   // lowering the text changes more than its ASCII capitals
};

Letters lettersOf(QStringView text) {
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  uint8_t present[64] = {};  // stores, not a chain of dependent ors
  Letters letters;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = units[i];
    present[letterOf(unit)] = 1;
    if (unit >= 0x80 && !letters.lowers) [[unlikely]]
      letters.lowers = mayLower(unit);
  }
  for (unsigned letter = 0; letter < 64; ++letter) letters.bits |= uint64_t(present[letter]) << letter;
  return letters;
}

// The capital of an ASCII lower-case letter; any other unit itself.
inline char16_t asciiCapital(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? char16_t(unit - (u'a' - u'A')) : unit;
}

// True when |text|, with ASCII capitals lowered, holds |token| (lower case, not empty).
// Blocks of eight code units are compared at once with the token's first and last
// unit in either case; only where both match is the rest compared.
bool foldedContains(QStringView text, QStringView token) {
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  const char16_t* wanted = reinterpret_cast<const char16_t*>(token.utf16());
  const qsizetype size = text.size(), length = token.size();
  const qsizetype last = length - 1;
  auto matchesAt = [&](qsizetype at) {
    for (qsizetype i = 1; i < last; ++i)
      if (foldAscii(units[at + i]) != wanted[i]) return false;
    return true;
  };
  qsizetype at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi16(short(wanted[0]));
  const __m128i firstCapital = _mm_set1_epi16(short(asciiCapital(wanted[0])));
  const __m128i final = _mm_set1_epi16(short(wanted[last]));
  const __m128i finalCapital = _mm_set1_epi16(short(asciiCapital(wanted[last])));
  auto load = [](const char16_t* block) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)); };
  for (; at + 8 + last <= size; at += 8) {
    const __m128i head = load(units + at), tail = load(units + at + last);
    const __m128i both = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi16(head, first), _mm_cmpeq_epi16(head, firstCapital)),
                                       _mm_or_si128(_mm_cmpeq_epi16(tail, final), _mm_cmpeq_epi16(tail, finalCapital)));
    unsigned hits = unsigned(_mm_movemask_epi8(both)) & 0x5555u;  // one bit per code unit
    while (hits) {
      const qsizetype candidate = at + std::countr_zero(hits) / 2;
      if (matchesAt(candidate)) return true;
      hits &= hits - 1;
    }
  }
#endif
  for (; at + length <= size; ++at)
    if (foldAscii(units[at]) == wanted[0] && foldAscii(units[at + last]) == wanted[last] && matchesAt(at)) return true;
  return false;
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
  buildSearch();
  buildOrders();
  // Reading every content is most of the work, and only a search needs it: a large
  // index reads them on a thread of its own, so that the list can be shown first.
  if (files_.size() < kContentsInPlaceBelow) {
    buildContentSearch();
  } else {
    contentSearch_ = std::async(std::launch::async, [this] { buildContentSearch(); }).share();
  }
}

HomeFileIndex::~HomeFileIndex() {
  if (contentSearch_.valid()) contentSearch_.wait();
}

void HomeFileIndex::buildFolders() {
  // Folders repeat across Files: each distinct text is numbered, lowered and trimmed
  // once. The keys are views of the Files' own texts, which files_ keeps alive.
  // Files read together share the text of a folder they have in common, so most are
  // found by where their text lies, without reading it.
  std::unordered_map<std::u16string_view, int> exactNumbers;
  std::unordered_map<const char16_t*, std::pair<size_t, int>> exactNumberAt;  // size and number
  std::vector<QString> exactTexts;
  std::vector<int> lowerOfExact;
  folderNumbers_.insert(QString(), kEmptyFolder);
  auto exactNumber = [&](const QString& folder) {
    const std::u16string_view key(reinterpret_cast<const char16_t*>(folder.utf16()), size_t(folder.size()));
    const auto at = exactNumberAt.find(key.data());
    if (at != exactNumberAt.end() && at->second.first == key.size()) return at->second.second;
    const auto [entry, added] = exactNumbers.try_emplace(key, int(exactTexts.size()));
    if (at == exactNumberAt.end()) exactNumberAt.emplace(key.data(), std::pair(key.size(), entry->second));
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

void HomeFileIndex::buildSearch() {
  // The lower-case folder texts by number, as a search word is looked for in them.
  folderTexts_.resize(size_t(folderNumbers_.size()));
  for (auto it = folderNumbers_.cbegin(); it != folderNumbers_.cend(); ++it)
    folderTexts_[size_t(*it)] = it.key().isEmpty() ? kUnfiledWord : it.key();

  const qsizetype count = files_.size();
  size_t estimate = 0;
  for (const SavedText& file : files_) estimate += size_t(file.name().size());
  names_.reserve(estimate);
  nameStarts_.reserve(size_t(count) + 1);
  for (const SavedText& file : files_) {
    nameStarts_.push_back(qsizetype(names_.size()));
    appendLower(names_, file.name());
  }
  nameStarts_.push_back(qsizetype(names_.size()));
}

void HomeFileIndex::buildContentSearch() {
  // Nearly every content is searched where it is; a copy only where it must be. The
  // letters of each content let a search pass over most Files that lack a letter of
  // its word without reading them.
  const qsizetype count = files_.size();
  loweredContents_.resize(size_t(count));
  contentLetters_.resize(size_t(count));
  forEachInParallel(size_t(count), [this, count](size_t i) {
    if (qsizetype(i) + kReadAhead < count) prefetchContent(files_[qsizetype(i) + kReadAhead]);
    const QString& content = files_[qsizetype(i)].content();
    const Letters letters = lettersOf(content);
    contentLetters_[i] = letters.bits;
    if (letters.lowers) {
      loweredContents_[i] = content.toLower();
      contentLetters_[i] = lettersOf(loweredContents_[i]).bits;
    }
  });
}

void HomeFileIndex::buildOrders() {
  // Lower-case texts compare code unit by code unit. The store hands the Files over
  // in an order that lowers ASCII letters only: among the names that are ASCII, that
  // order is already this one (checking is far cheaper than sorting). The other names
  // are sorted on their own and merged in.
  auto byNameKey = [this](qsizetype a, qsizetype b) { return nameKey(a) < nameKey(b); };
  std::vector<qsizetype> ascii, other;
  ascii.reserve(size_t(files_.size()));
  for (qsizetype i = 0; i < files_.size(); ++i) {
    const QStringView key = nameKey(i);
    const bool isAscii = std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; });
    (isAscii ? ascii : other).push_back(i);
  }
  if (!std::is_sorted(ascii.begin(), ascii.end(), byNameKey)) std::stable_sort(ascii.begin(), ascii.end(), byNameKey);
  std::stable_sort(other.begin(), other.end(), byNameKey);
  byName_.resize(size_t(files_.size()));
  std::merge(ascii.begin(), ascii.end(), other.begin(), other.end(), byName_.begin(), byNameKey);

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

QList<qint64> HomeFileIndex::firstPage(const std::vector<SavedTextHead>& heads, const HomeFileFilter& filter,
                                       qsizetype count) {
  if (!filter.searchText.isEmpty() || !filter.folder1.isEmpty() || !filter.folder2.isEmpty()) return {};
  // The keys the index sorts by: the lower-case name, and in folder order first the
  // lower-case folders (the empty one as the word "unfiled"); equal keys keep the
  // store's order.
  const bool byFolder = filter.sortMode == QLatin1String("folder");
  std::vector<QString> names(heads.size()), folders1, folders2;
  if (byFolder) {
    folders1.resize(heads.size());
    folders2.resize(heads.size());
  }
  QHash<QString, QString> folderKeys;
  auto folderKey = [&](const QString& folder) {
    auto found = folderKeys.find(folder);
    if (found == folderKeys.end()) {
      const QString lower = lowerText(folder);
      found = folderKeys.insert(folder, lower.isEmpty() ? kUnfiledWord : lower);
    }
    return *found;
  };
  for (size_t i = 0; i < heads.size(); ++i) {
    names[i] = lowerText(heads[i].name);
    if (byFolder) {
      folders1[i] = folderKey(heads[i].folder);
      folders2[i] = folderKey(heads[i].folder2);
    }
  }
  std::vector<size_t> order(heads.size());
  std::iota(order.begin(), order.end(), size_t(0));
  const size_t first = std::min(order.size(), size_t(std::max<qsizetype>(count, 0)));
  std::partial_sort(order.begin(), order.begin() + qsizetype(first), order.end(), [&](size_t a, size_t b) {
    if (byFolder) {
      if (const int c = QString::compare(folders1[a], folders1[b], Qt::CaseSensitive)) return c < 0;
      if (const int c = QString::compare(folders2[a], folders2[b], Qt::CaseSensitive)) return c < 0;
    }
    if (const int c = QString::compare(names[a], names[b], Qt::CaseSensitive)) return c < 0;
    return a < b;
  });
  QList<qint64> ids;
  ids.reserve(qsizetype(first));
  for (size_t i = 0; i < first; ++i) ids.append(heads[order[i]].id);
  return ids;
}

QStringView HomeFileIndex::nameKey(qsizetype position) const {
  const qsizetype start = nameStarts_[size_t(position)];
  return QStringView(names_.data() + start, nameStarts_[size_t(position) + 1] - start);
}

bool HomeFileIndex::nameOrContentHolds(size_t position, QStringView token, uint64_t tokenLetters) const {
  if (nameKey(qsizetype(position)).contains(token)) return true;
  if ((contentLetters_[position] & tokenLetters) != tokenLetters) return false;
  const QString& lowered = loweredContents_[position];
  if (!lowered.isEmpty()) return lowered.contains(token);
  return foldedContains(files_[qsizetype(position)].content(), token);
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
  if (!tokens.isEmpty() && contentSearch_.valid()) contentSearch_.wait();
  const int folder1 = folderFilterId(filter.folder1);
  const int folder2 = folderFilterId(filter.folder2);
  if (folder1 == -2 || folder2 == -2) return {};

  // Every word must occur: in a folder (looked for once per distinct folder), or in the
  // File's name or content.
  struct Word {
    QStringView text;
    uint64_t letters;
    std::vector<uint8_t> inFolder;
  };
  std::vector<Word> words;
  words.reserve(size_t(tokens.size()));
  for (const QString& token : tokens) {
    Word& word = words.emplace_back(Word{token, lettersOf(token).bits, std::vector<uint8_t>(folderTexts_.size())});
    for (size_t number = 0; number < folderTexts_.size(); ++number)
      word.inFolder[number] = folderTexts_[number].contains(token);
  }

  const std::vector<qsizetype>& order = filter.sortMode == QLatin1String("folder") ? byFolder_ : byName_;
  auto inFilters = [&](size_t i) {
    return libraries_[i] == filter.libraryId && (folder1 < 0 || folder1_[i] == folder1) &&
           (folder2 < 0 || folder2_[i] == folder2);
  };
  auto passes = [&](size_t i) {
    return inFilters(i) && std::all_of(words.begin(), words.end(), [&](const Word& word) {
             return word.inFolder[size_t(folder1_[i])] || word.inFolder[size_t(folder2_[i])] ||
                    nameOrContentHolds(i, word.text, word.letters);
           });
  };
  std::vector<qsizetype> visible;
  if (words.empty()) {
    for (const qsizetype position : order)
      if (passes(size_t(position))) visible.push_back(position);
    return visible;
  }
  // Searching may read every content of the Library: spread over a few threads, each
  // going through the Files as they lie in memory (whatever the order shown) and
  // asking ahead for the content of a File a few places on when the first word will
  // have to be looked for in it, while it reads the one at hand.
  const Word& first = words.front();
  auto contentNeeded = [&](size_t i) {
    return inFilters(i) && !first.inFolder[size_t(folder1_[i])] && !first.inFolder[size_t(folder2_[i])] &&
           (contentLetters_[i] & first.letters) == first.letters && !nameKey(qsizetype(i)).contains(first.text);
  };
  const size_t count = size_t(files_.size());
  std::vector<uint8_t> passing(count);
  forEachInParallel(count, [&](size_t i) {
    if (i + kReadAhead < count && contentNeeded(i + kReadAhead)) prefetchContent(files_[qsizetype(i + kReadAhead)]);
    passing[i] = passes(i);
  }, 4096);
  for (const qsizetype position : order)
    if (passing[size_t(position)]) visible.push_back(position);
  return visible;
}

}  // namespace marrowvane
